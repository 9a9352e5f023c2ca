#pragma once
// A moment given by its local calendar date and wall-clock time, as the tests of dated files
// (as-run logs, schedules) write them.
#include <ctime>

namespace playouttest {

inline std::time_t localTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

} // namespace playouttest
