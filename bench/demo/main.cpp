// Engine demo: what the run command starts until the playout program exists.
#include <cstdio>

int main() {
    std::printf("Corvane Video engine demo\n");
    std::printf("The playout engine is being built; this demo grows with it.\n");
    return 0;
}
