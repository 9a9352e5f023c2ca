/*
 * Holds the label colour table, makes identifiers from random UUIDs and rounds numbers through a
 * 32-bit whole count of units.
 */
#include "ToolsUtilities.h"

#include <QUuid>

#include <cmath>
#include <cstdint>
#include <limits>

namespace tools {

QList<QColor> gFinderLabelColorsArray;

QList<QColor> finderLabelColors()
{
    const auto rgb = [](double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b), 1.0f); };
    return {rgb(0, 0, 0),     rgb(0.4, 0.4, 0.4), rgb(0, 0.7, 0), rgb(0.7, 0, 1.0),
            rgb(0, 0.4, 1.0), rgb(0.9, 0.7, 0),   rgb(1.0, 0, 0), rgb(1.0, 0.4, 0)};
}

QString GenerateUniqueID::generateUniqueID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

double RoundToUnit(double value, double unit)
{
    const double rounded = std::round(value / unit);
    std::int32_t whole = 0;
    // NaN has to be caught first: it fails both comparisons below and would reach the cast, which
    // is undefined for it.
    if (std::isnan(rounded))
        whole = 0;
    else if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        whole = std::numeric_limits<std::int32_t>::max();
    else if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        whole = std::numeric_limits<std::int32_t>::min();
    else
        whole = static_cast<std::int32_t>(rounded);
    // For value 7.5 and unit 5 the quotient 1.5 rounds to 2, giving 10.
    return static_cast<double>(whole) * unit;
}

}  // namespace tools
