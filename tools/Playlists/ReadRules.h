/*
 * Null-tolerant lookups that turn one key of a parsed dictionary into a Qt or plain C++ value. The
 * typed readers go through find(), check the kind of the value found and then convert it, so a
 * null dictionary, a missing key and a value of the wrong kind end the same way. Absence comes
 * back as nullopt, a null pointer, an invalid QDateTime or, from size(), a zero size that cannot
 * be told from a stored zero. The array and dictionary readers accept and return pointers, so
 * nested reads chain without null checks in between.
 */
#pragma once
// How the property-list readers take a value of a clip dictionary: numbers from integer, real
// or boolean values and from text by its leading number; texts, dates, data, arrays and
// dictionaries only from values of their own type; anything else counts as absent.
#include <QByteArray>
#include <QDateTime>
#include <QSizeF>
#include <QStringList>
#include <QString>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "platform/plist/QtValue.h"
#include "platform/plist/Value.h"

namespace tools::readrules {

namespace pl = platform::plist;

// A new item identifier.
QString newUniqueID();

inline const pl::Value* find(const pl::Dictionary* dict, const char* key) {
    return dict != nullptr ? dict->find(key) : nullptr;
}

// Any text passes, even one without digits, so the numeric readers then answer with whatever the
// conversion gives instead of nullopt.
inline bool numeric(const pl::Value* v) { return v != nullptr && (v->isNumber() || v->ifString() != nullptr); }

inline std::optional<double> real(const pl::Dictionary* dict, const char* key) {
    const pl::Value* v = find(dict, key);
    if (!numeric(v)) return std::nullopt;
    return v->toReal();
}

// Saturated to 32 bits; NaN reads as 0.
inline int32_t saturate(double value) {
    // Has to come first: NaN fails both comparisons below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(value)) return 0;
    // The bounds are tested before the cast because casting an out-of-range double is undefined;
    // 3e9 gives 2147483647, while -1.9 passes both tests and truncates to -1.
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}
inline int32_t saturate(std::int64_t value) {
    // Compared in 64 bits before narrowing, so 4294967296 becomes 2147483647 and does not wrap to
    // 0.
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

inline std::optional<int32_t> integer(const pl::Dictionary* dict, const char* key) {
    const pl::Value* v = find(dict, key);
    if (!numeric(v)) return std::nullopt;
    return saturate(v->toInteger());
}

inline std::optional<bool> boolean(const pl::Dictionary* dict, const char* key) {
    const pl::Value* v = find(dict, key);
    if (!numeric(v)) return std::nullopt;
    return v->toBoolean();
}

inline std::optional<QString> text(const pl::Dictionary* dict, const char* key) {
    const pl::Value* v = find(dict, key);
    if (v == nullptr || v->ifString() == nullptr) return std::nullopt;
    return pl::toQString(*v->ifString());
}

inline QDateTime date(const pl::Dictionary* dict, const char* key) {
    const pl::Value* v = find(dict, key);
    if (v == nullptr || v->ifDate() == nullptr) return {};
    // Built from whole seconds in UTC, so callers that show or write the date convert it to local
    // time themselves.
    return QDateTime::fromSecsSinceEpoch(v->ifDate()->secondsSince1970, Qt::UTC);
}

inline std::optional<QByteArray> data(const pl::Dictionary* dict, const char* key) {
    const pl::Value* v = find(dict, key);
    if (v == nullptr || v->ifData() == nullptr) return std::nullopt;
    const pl::Data& d = *v->ifData();
    // This constructor copies the bytes, so the result outlives the dictionary; empty data still
    // gives a value, unlike a missing key.
    return QByteArray(reinterpret_cast<const char*>(d.data()), static_cast<qsizetype>(d.size()));
}

inline const pl::Array* array(const pl::Dictionary* dict, const char* key) {
    const pl::Value* v = find(dict, key);
    return v != nullptr ? v->ifArray() : nullptr;
}

inline const pl::Dictionary* dictionary(const pl::Dictionary* dict, const char* key) {
    const pl::Value* v = find(dict, key);
    return v != nullptr ? v->ifDictionary() : nullptr;
}

// A size value, stored as its text "{width, height}"; zero for anything else.
inline QSizeF size(const pl::Dictionary* dict, const char* key) {
    const pl::Value* v = find(dict, key);
    if (v == nullptr || v->ifString() == nullptr) return {0, 0};
    const QString s = pl::toQString(*v->ifString()).trimmed();
    if (!s.startsWith(u'{') || !s.endsWith(u'}')) return {0, 0};
    // "{720, 576}" becomes "720" and " 576", hence the trimming below. A lone "{}" or a single
    // brace leaves one empty part and fails the count.
    const QStringList parts = s.mid(1, s.size() - 2).split(u',');
    if (parts.size() != 2) return {0, 0};
    bool okW = false, okH = false;
    const double w = parts[0].trimmed().toDouble(&okW);
    const double h = parts[1].trimmed().toDouble(&okH);
    return okW && okH ? QSizeF(w, h) : QSizeF(0, 0);
}

}  // namespace tools::readrules
