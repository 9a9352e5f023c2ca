#pragma once
// The program's shared formatters and label colours, filled by the application object's
// creation, and the timecode source of the launch.
#include <QColor>

#include <array>

class CTimeCodeFormatter;
class CTimeFormatter;
class TimecodeSourceService;

extern CTimeCodeFormatter* gTimeCodeFormatter;
extern CTimeFormatter* gTimeFormatter;
extern std::array<QColor, 8> gFinderLabelColorsArray;
// Null before the launch.
extern TimecodeSourceService* gTimecodeSource;
