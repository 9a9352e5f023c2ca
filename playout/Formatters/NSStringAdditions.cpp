/*
 * Splits text or raw bytes into lines with the same walk: `start` marks the current line and `i`
 * looks for its end. The two versions differ in which terminators they know.
 */
#include "NSStringAdditions.h"

namespace playout {

bool isLineTerminator(QChar c) {
    switch (c.unicode()) {
    case u'\n':
    case u'\r':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

}  // namespace playout

QStringList componentsSeparatedByLineDelimiter(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    qsizetype i = 0;
    const qsizetype size = text.size();
    while (i < size) {
        if (!playout::isLineTerminator(text[i])) {
            ++i;
            continue;
        }
        lines.append(text.mid(start, i - start));
        // Steps over the LF of a CR LF, so "a\r\nb\n" gives "a" and "b" without an empty line
        // between.
        if (text[i] == u'\r' && i + 1 < size && text[i + 1] == u'\n')
            ++i;
        start = ++i;
    }
    // After a final terminator `start` equals the size and nothing is added.
    if (start < size || lines.isEmpty())
        lines.append(text.mid(start));
    return lines;
}

QList<QByteArray> componentsSeparatedByLineDelimiter(const QByteArray& bytes) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    qsizetype i = 0;
    const qsizetype size = bytes.size();
    while (i < size) {
        // Only LF and CR count here, because a byte such as 0x85 can be a letter in an 8-bit
        // encoding.
        if (bytes[i] != '\n' && bytes[i] != '\r') {
            ++i;
            continue;
        }
        lines.append(bytes.mid(start, i - start));
        if (bytes[i] == '\r' && i + 1 < size && bytes[i + 1] == '\n')
            ++i;
        start = ++i;
    }
    if (start < size || lines.isEmpty())
        lines.append(bytes.mid(start));
    return lines;
}
