#pragma once
// The help-desk client's one text filler, shared by its request, transfer and text files.
#include <QString>

#include <initializer_list>

// Fills the "%@" (text) and "%i" (number, given as text) of `format` with `values` in order; a
// missing value leaves its place empty, "%%" is a percent sign.
inline QString fillFormat(const QString& format, std::initializer_list<QString> values)
{
    QString out;
    auto next = values.begin();
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == QLatin1Char('%') && i + 1 < format.size()) {
            const QChar kind = format[i + 1];
            if (kind == QLatin1Char('@') || kind == QLatin1Char('i')) {
                if (next != values.end())
                    out += *next++;
                ++i;
                continue;
            }
            if (kind == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}
