// Engine demo: what the run command starts until the playout program exists.
// It sets up the engine's daily logs, runs a few engine threads and writes the memory report.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "OS_Kernel.h"
#include "OSMovieVersion.h"

namespace {
void* demoBody(void* parameter) {
    auto* thread = static_cast<cOS_Thread**>(parameter);
    (*thread)->UpdatePriority();
    OS_Debug_Log("engine demo thread ran at priority %d\n",
                 static_cast<int>(cOS_Thread::getThreadPriority(pthread_self(), 0)));
    return nullptr;
}
}  // namespace

int main(int argc, char** argv) {
    std::printf("Corvane Video engine demo (engine %s)\n", kOSMovieEngineVersion);
    std::string folder;
    if (argc > 1) {
        folder = argv[1];
    } else {
        const char* state = std::getenv("XDG_STATE_HOME");
        const char* home = std::getenv("HOME");
        folder = (state != nullptr && state[0] == '/') ? std::string(state)
                                                        : std::string(home ? home : "/tmp") + "/.local/state";
        folder += "/Plenwick Media/Logs";
    }
    const int32_t status = OS_Debug_Init(kOSMovieEngineVersion, argc > 1 ? folder.c_str() : "", "Kiro_LOG_",
                                         "Kiro_ERR_", true);
    if (status != 0) {
        std::printf("The engine logs could not be set up (error %d).\n", static_cast<int>(status));
        return 1;
    }
    char path[1024];
    OS_Debug_GetOpenFilePath(0, path, sizeof path);
    std::printf("Engine logs folder: %s\n", folder.c_str());
    std::printf("Today's debug log:  %s\n", path);

    OS_Debug_Log("engine demo started\n");
    cOS_Thread* thread = nullptr;
    try {
        thread = new cOS_Thread(&demoBody, &thread, 98, true);
        thread->Start();
        thread->WaitToFinish();
    } catch (const OS_EngineError& error) {
        std::printf("An engine thread could not be started (error %d).\n", static_cast<int>(error.code));
    }
    cBasicClass::Detach(thread);

    OS_Memory_Report();
    uint64_t virtualSize = 0, resident = 0;
    OS_Memory_RetrieveAppMemoryUsages(&virtualSize, &resident);
    OS_Debug_Log("engine demo memory: virtual %llu bytes, resident %llu bytes\n",
                 static_cast<unsigned long long>(virtualSize), static_cast<unsigned long long>(resident));
    std::printf("Wrote the engine memory report to the debug log.\n");
    std::printf("The playout engine is being built; this demo grows with it.\n");
    return 0;
}
