/*
 * Shows a gain as whole decibels of its magnitude: 0.5 gives 20 log10(0.5) = -6.02 and reads "-6
 * dB". Zero and NaN are answered before the logarithm is taken.
 */
#include "CDBFormatter.h"

#include <cmath>

QString CDBFormatter::stringForObjectValue(const QVariant& value) const {
    const double gain = playout::isNumber(value) ? value.toDouble() : 0.0;
    if (gain == 0.0 || std::isnan(gain))
        return QStringLiteral("-\u221E dB");
    double level = std::round(20.0 * std::log10(std::fabs(gain)));
    if (level == 0.0)
        level = 0.0;  // no "-0"
    return QString::asprintf("%.0f dB", level);
}

bool CDBFormatter::getObjectValue(QVariant* value, const QString&, QString*) const {
    if (value)
        *value = 0.0f;
    return true;
}
