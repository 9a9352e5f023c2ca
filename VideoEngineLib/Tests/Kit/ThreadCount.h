#pragma once
// The number of threads of this process now, from the kernel's task list. A thread that was
// joined a moment ago may still be listed while it leaves; one just created always is.
#include <dirent.h>

namespace enginetest {

inline int ProcessThreadCount() {
    int count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks))
            if (entry->d_name[0] != '.') ++count;
        ::closedir(tasks);
    }
    return count;
}

}  // namespace enginetest
