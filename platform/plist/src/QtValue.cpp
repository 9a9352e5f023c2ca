// Conversion between property-list values and QVariant.
#include "platform/plist/QtValue.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>
#include <QTimeZone>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

#include <cmath>
#include <limits>

namespace platform::plist {

namespace {

// Recursion carries the depth so that a Value built in memory, which no reader has limited, ends
// in an Error instead of a stack overflow. The outermost value has depth 0, and each array element
// or dictionary value adds 1, so depth 512 is accepted and 513 throws.
QVariant convertTo(const Value& value, int depth) {
    if (depth > kMaxDepth) throw Error("the value is nested too deeply");
    switch (value.type()) {
    case Type::string: return toQString(*value.ifString());
    // The cast fixes the variant's type as LongLong even where std::int64_t is a plain long, which
    // QVariant would otherwise hold as a different type.
    case Type::integer: return QVariant::fromValue(static_cast<qlonglong>(*value.ifInteger()));
    case Type::real: return *value.ifReal();
    case Type::boolean: return *value.ifBoolean();
    case Type::date:
        return QDateTime::fromSecsSinceEpoch(value.ifDate()->secondsSince1970, QTimeZone::utc());
    case Type::data: {
        const Data& d = *value.ifData();
        // This QByteArray constructor copies the bytes, so the result stays valid after the Value
        // is gone.
        return QByteArray(reinterpret_cast<const char*>(d.data()), static_cast<qsizetype>(d.size()));
    }
    case Type::array: {
        QVariantList list;
        list.reserve(static_cast<qsizetype>(value.ifArray()->size()));
        for (const Value& item : *value.ifArray()) list.append(convertTo(item, depth + 1));
        return list;
    }
    case Type::dictionary: {
        QVariantMap map;
        const Dictionary& d = *value.ifDictionary();
        for (std::size_t i = 0; i < d.size(); ++i) map.insert(toQString(d.keyAt(i)), convertTo(d.valueAt(i), depth + 1));
        return map;
    }
    }
    return {};
}

// Declared ahead because it and convertFrom call each other.
template <typename Map>
Value dictionaryFrom(const Map& map, int depth);

// The switch tests the exact type id and never asks QVariant whether it could convert. A QDate or
// QUrl therefore ends in the Error below instead of silently becoming a string.
Value convertFrom(const QVariant& v, int depth) {
    if (depth > kMaxDepth) throw Error("the value is nested too deeply");
    switch (v.typeId()) {
    case QMetaType::QString: return Value(toUtf8(v.toString()));
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        const auto* p = reinterpret_cast<const std::uint8_t*>(b.constData());
        return Value(Data(p, p + b.size()));
    }
    case QMetaType::Bool: return Value(v.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Long:
    case QMetaType::LongLong: return Value(static_cast<std::int64_t>(v.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = v.toULongLong();
        // 9223372036854775807 still fits a signed integer; 9223372036854775808 does not and
        // becomes a real, possibly losing low digits. Reading a list treats such numbers the same
        // way.
        if (u > static_cast<qulonglong>(std::numeric_limits<std::int64_t>::max()))
            return Value(static_cast<double>(u));
        return Value(static_cast<std::int64_t>(u));
    }
    case QMetaType::Float:
    case QMetaType::Double: return Value(v.toDouble());
    case QMetaType::QDateTime: {
        const QDateTime t = v.toDateTime();
        // Tested before the milliseconds are read, because an invalid QDateTime has no meaningful
        // count to store.
        if (!t.isValid()) throw Error("an invalid date cannot be stored");
        // Whole seconds, rounded down.
        const qint64 ms = t.toMSecsSinceEpoch();
        // Plain division truncates toward zero and would move times before 1970 forward. With the
        // added 999, -1 ms gives -1 s, -1000 ms gives -1 s and -1500 ms gives -2 s.
        return Value(Date{ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000)});
    }
    case QMetaType::QStringList: {
        Array array;
        for (const QString& s : v.toStringList()) array.emplace_back(toUtf8(s));
        return Value(std::move(array));
    }
    case QMetaType::QVariantList: {
        Array array;
        for (const QVariant& item : v.toList()) array.push_back(convertFrom(item, depth + 1));
        return Value(std::move(array));
    }
    // The depth is passed on unchanged because dictionaryFrom still works on this same value; it
    // adds the 1 for the entries.
    case QMetaType::QVariantMap: return dictionaryFrom(v.toMap(), depth);
    case QMetaType::QVariantHash: return dictionaryFrom(v.toHash(), depth);
    default: break;
    }
    // typeName() is null for an invalid QVariant, and a null pointer must not be appended to a
    // std::string.
    throw Error(std::string("a value of the Qt type \"") + (v.typeName() ? v.typeName() : "invalid") +
                "\" has no property-list form");
}

template <typename Map>
Value dictionaryFrom(const Map& map, int depth) {
    Dictionary d;
    // Entries are set in the container's iteration order, which becomes the Dictionary's order:
    // sorted for a QVariantMap, unspecified for a QVariantHash.
    for (auto it = map.cbegin(); it != map.cend(); ++it) d.set(toUtf8(it.key()), convertFrom(it.value(), depth + 1));
    return Value(std::move(d));
}

}  // namespace

QVariant toQVariant(const Value& value) { return convertTo(value, 0); }
Value fromQVariant(const QVariant& variant) { return convertFrom(variant, 0); }

}  // namespace platform::plist
