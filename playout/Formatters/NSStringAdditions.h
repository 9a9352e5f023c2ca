// Text helpers shared by the readers of text files.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The lines of `text` without their terminators, in order. A line ends at LF, CR, CR LF (one
// terminator), NEL (U+0085), LINE SEPARATOR (U+2028) or PARAGRAPH SEPARATOR (U+2029). A final
// terminator adds no empty line; empty text is one empty line.
QStringList componentsSeparatedByLineDelimiter(const QString& text);

// The same over raw bytes, before any decoding: a line ends at LF, CR or CR LF.
QList<QByteArray> componentsSeparatedByLineDelimiter(const QByteArray& bytes);

namespace playout {
// True for the characters that end a line above.
bool isLineTerminator(QChar c);
}  // namespace playout
