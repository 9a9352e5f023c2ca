#pragma once
// Small helpers the tools share: the colours of the Finder labels, unique identifiers and
// rounding to a unit. Lines are split by the playout program's componentsSeparatedByLineDelimiter
// (NSStringAdditions.h), the one rule both programs read text files by.
#include <QColor>
#include <QList>
#include <QString>

namespace tools {

// The eight label colours, indexed by label number (0 none ... 7); built when the application
// object is made and emptied when it goes.
extern QList<QColor> gFinderLabelColorsArray;
// The table the array is built from.
QList<QColor> finderLabelColors();

class GenerateUniqueID {
public:
    // A new UUID in its 36-character text form, upper case.
    static QString generateUniqueID();
};

// value / unit rounded to the nearest whole number (halves away from zero), held to the 32-bit
// range (a quotient beyond it takes the nearest end, NaN is 0), times unit again.
double RoundToUnit(double value, double unit);

}  // namespace tools
