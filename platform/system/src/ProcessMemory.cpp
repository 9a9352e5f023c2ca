/*
 * Takes the first two numbers of statm, which are page counts, and multiplies them by the page
 * size.
 */
#include "platform/system/ProcessMemory.h"

#include <unistd.h>

#include <cstdio>

namespace platform::system {

bool processMemory(std::uint64_t* virtualBytes, std::uint64_t* residentBytes) {
    // Cleared first so that the early returns leave zeros; either pointer may be null.
    if (virtualBytes) *virtualBytes = 0;
    if (residentBytes) *residentBytes = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "re");
    if (!f) return false;
    unsigned long long pagesVirtual = 0, pagesResident = 0;
    const int n = std::fscanf(f, "%llu %llu", &pagesVirtual, &pagesResident);
    std::fclose(f);
    if (n != 2) return false;
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    if (virtualBytes) *virtualBytes = pagesVirtual * page;
    if (residentBytes) *residentBytes = pagesResident * page;
    return true;
}

}  // namespace platform::system
