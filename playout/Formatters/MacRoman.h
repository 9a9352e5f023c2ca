// The Mac Roman 8-bit text encoding: the encoding of the program's plain text lists.
#pragma once

#include <QByteArray>
#include <QString>

namespace playout {
// Every byte decodes to one character (bytes below 0x80 are ASCII).
QString fromMacRoman(const QByteArray& bytes);
// The characters Mac Roman holds, one byte each; any other character is left out.
QByteArray toMacRoman(const QString& text);
}  // namespace playout
