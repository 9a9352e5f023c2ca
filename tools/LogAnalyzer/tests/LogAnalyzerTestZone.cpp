// The analyzer's tests read and write local times of a zone with summer time: every test program
// of the analyzer sets it (and a UTF-8 C locale) for itself before anything reads the clock, so it
// gives the same results run by CTest or directly, on a machine of any zone.
#include <cstdlib>
#include <ctime>

namespace {

[[maybe_unused]] const bool zoneSet = [] {
    ::setenv("TZ", "Europe/Paris", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::tzset();
    return true;
}();

}  // namespace
