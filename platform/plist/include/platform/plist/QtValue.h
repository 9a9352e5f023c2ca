#pragma once
// Property-list values as Qt Core types, for the programs' code.
//
// To QVariant: string -> QString, integer -> qlonglong, real -> double, boolean -> bool,
// date -> QDateTime in UTC, data -> QByteArray, array -> QVariantList, dictionary ->
// QVariantMap (which sorts its keys: code that needs the file's order keeps the Dictionary).
// From QVariant: those types and their neighbours (int, uint, float, QStringList, QVariantHash,
// QDate-less QDateTime at whole seconds); anything else is an Error.
#include "platform/plist/Value.h"

#include <QString>
#include <QVariant>

namespace platform::plist {

QVariant toQVariant(const Value& value);
Value fromQVariant(const QVariant& variant);

inline QString toQString(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }
inline std::string toUtf8(const QString& s) { return s.toStdString(); }

}  // namespace platform::plist
