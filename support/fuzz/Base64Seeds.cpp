// Writes the seed corpus of fuzz_base64 into the folder it is given.
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const char* seeds[] = {"QUJD", "QUI", "QQ==QQ==", " Q\tU\nJD ", "AA==\n", "QU*D", "Q", "=\n=",
                           "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4v\nMA==\n"};
    int index = 0;
    for (const char* seed : seeds) {
        // The nine seeds become seed0 to seed8. The folder must already exist, since fopen creates
        // none.
        const std::string path = std::string(argv[1]) + "/seed" + std::to_string(index++);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file)
            return 1;
        // Writes neither the terminating NUL nor an added newline, so the file holds exactly the
        // literal's bytes.
        std::fputs(seed, file);
        std::fclose(file);
    }
    return 0;
}
