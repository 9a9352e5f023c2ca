/*
 * Converts between property-list values and the variants Qt D-Bus sends and receives, recursing
 * through arrays and dictionaries both ways. Outgoing values need only toBusValue. Incoming ones
 * are first unwrapped by demarshall into plain lists, maps and scalars, which fromBusValue checks
 * against the wanted type or, without one, types by what the variant holds. Dates are the uneven
 * case: they leave as text and come back as dates only when a date is expected. No state is kept
 * between calls.
 */
#include "platform/scripting/PlistDBus.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDateTime>
#include <QTimeZone>

namespace platform::scripting {

namespace pl = platform::plist;

// The accessors are dereferenced without a check, which relies on each case using the one that
// matches type().
QVariant toBusValue(const pl::Value& value) {
    switch (value.type()) {
    case pl::Type::string: return QString::fromStdString(*value.ifString());
    // Naming qlonglong makes Qt D-Bus send a signed 64-bit integer, whatever integer type the
    // accessor yields.
    case pl::Type::integer: return QVariant::fromValue<qlonglong>(*value.ifInteger());
    case pl::Type::real: return *value.ifReal();
    case pl::Type::boolean: return *value.ifBoolean();
    case pl::Type::date:
        // Second 0 becomes 1970-01-01T00:00:00Z; the UTC zone is what puts the Z at the end.
        return QDateTime::fromSecsSinceEpoch(value.ifDate()->secondsSince1970, QTimeZone::utc()).toString(Qt::ISODate);
    case pl::Type::data: {
        const pl::Data& d = *value.ifData();
        return QByteArray(reinterpret_cast<const char*>(d.data()), static_cast<qsizetype>(d.size()));
    }
    case pl::Type::array: {
        QVariantList list;
        // The wrapper lets elements of different types share one list; demarshall takes it off
        // again.
        for (const pl::Value& v : *value.ifArray()) list.append(QVariant::fromValue(QDBusVariant(toBusValue(v))));
        return list;
    }
    case pl::Type::dictionary: {
        QVariantMap map;
        const pl::Dictionary& d = *value.ifDictionary();
        // QVariantMap sorts its keys, so entries leave in key order whatever order keyAt gives.
        for (std::size_t i = 0; i < d.size(); ++i) map.insert(QString::fromStdString(d.keyAt(i)), toBusValue(d.valueAt(i)));
        return map;
    }
    }
    return {};
}

// Calls itself until no wrapper is left, so a variant inside a variant comes out as the bare
// value.
QVariant demarshall(const QVariant& value) {
    if (value.userType() == qMetaTypeId<QDBusVariant>()) return demarshall(value.value<QDBusVariant>().variant());
    // A plain list or map can still hold wrapped values further down, so it is rebuilt element by
    // element.
    if (value.userType() != qMetaTypeId<QDBusArgument>()) {
        if (value.typeId() == QMetaType::QVariantList) {
            QVariantList out;
            for (const QVariant& v : value.toList()) out.append(demarshall(v));
            return out;
        }
        if (value.typeId() == QMetaType::QVariantMap) {
            QVariantMap out;
            const QVariantMap in = value.toMap();
            for (auto i = in.begin(); i != in.end(); ++i) out.insert(i.key(), demarshall(i.value()));
            return out;
        }
        return value;
    }
    // Must stay const: the non-const overloads of calls such as endMap and beginMapEntry are for
    // writing an argument.
    const QDBusArgument arg = value.value<QDBusArgument>();
    switch (arg.currentType()) {
    case QDBusArgument::MapType: {
        QVariantMap out;
        arg.beginMap();
        while (!arg.atEnd()) {
            arg.beginMapEntry();
            // Each asVariant call moves the read position on, so the key has to be read before its
            // value.
            const QVariant key = arg.asVariant();
            const QVariant v = arg.asVariant();
            arg.endMapEntry();
            // Keys become text whatever their bus type: an integer key 5 turns into "5".
            out.insert(demarshall(key).toString(), demarshall(v));
        }
        arg.endMap();
        return out;
    }
    case QDBusArgument::ArrayType: {
        QVariantList out;
        arg.beginArray();
        while (!arg.atEnd()) out.append(demarshall(arg.asVariant()));
        arg.endArray();
        return out;
    }
    // Other kinds, such as structures, give an invalid variant, which fromBusValue refuses
    // whatever type is expected.
    default: return {};
    }
}

namespace {

// Covers the seven D-Bus integer types. Bool is left out, so true is refused where an integer is
// wanted instead of passing as 1.
bool isIntegral(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::UChar: return true;
    default: return false;
    }
}

}  // namespace

std::optional<pl::Value> fromBusValue(const QVariant& raw, std::optional<pl::Type> expected, QString* error) {
    const QVariant value = demarshall(raw);
    auto refuse = [&](const char* what) -> std::optional<pl::Value> {
        if (error != nullptr) *error = QString::fromLatin1(what);
        return std::nullopt;
    };
    const int type = value.typeId();
    // A date is never picked here: text that looks like one stays a string.
    if (!expected) {
        if (type == QMetaType::QString) expected = pl::Type::string;
        else if (type == QMetaType::Bool) expected = pl::Type::boolean;
        else if (isIntegral(value)) expected = pl::Type::integer;
        else if (type == QMetaType::Double) expected = pl::Type::real;
        else if (type == QMetaType::QByteArray) expected = pl::Type::data;
        else if (type == QMetaType::QVariantList) expected = pl::Type::array;
        else if (type == QMetaType::QVariantMap) expected = pl::Type::dictionary;
        else return refuse("a value of no property-list type");
    }
    switch (*expected) {
    case pl::Type::string:
        if (type != QMetaType::QString) return refuse("a string");
        return pl::Value(value.toString().toStdString());
    case pl::Type::integer:
        if (!isIntegral(value)) return refuse("an integer");
        // 9223372036854775808 is one above INT64_MAX and would turn negative in the conversion
        // below.
        if (type == QMetaType::ULongLong && value.toULongLong() > static_cast<qulonglong>(INT64_MAX))
            return refuse("an integer");
        return pl::Value(static_cast<std::int64_t>(value.toLongLong()));
    case pl::Type::real:
        // An integer 3 is accepted as 3.0, but a double 3.0 is refused where an integer is
        // expected.
        if (type != QMetaType::Double && !isIntegral(value)) return refuse("a number");
        return pl::Value(value.toDouble());
    case pl::Type::boolean:
        if (type != QMetaType::Bool) return refuse("a boolean");
        return pl::Value(value.toBool());
    case pl::Type::date: {
        if (type != QMetaType::QString) return refuse("an ISO 8601 date");
        // An offset in the text is honoured, so 02:00:00+02:00 and 00:00:00Z on the same day are
        // the same second; text with neither is read as local time.
        const QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODate);
        if (!date.isValid()) return refuse("an ISO 8601 date");
        return pl::Value(pl::Date{date.toSecsSinceEpoch()});
    }
    case pl::Type::data: {
        if (type != QMetaType::QByteArray) return refuse("bytes");
        const QByteArray bytes = value.toByteArray();
        return pl::Value(pl::Data(bytes.begin(), bytes.end()));
    }
    case pl::Type::array: {
        if (type != QMetaType::QVariantList) return refuse("an array");
        pl::Array out;
        for (const QVariant& v : value.toList()) {
            // The expected type covers only the outer value; elements are typed by what they hold.
            // One bad element refuses the whole array, with the error the inner call set.
            std::optional<pl::Value> element = fromBusValue(v, std::nullopt, error);
            if (!element) return std::nullopt;
            out.push_back(std::move(*element));
        }
        return pl::Value(std::move(out));
    }
    case pl::Type::dictionary: {
        if (type != QMetaType::QVariantMap) return refuse("a dictionary");
        pl::Dictionary out;
        const QVariantMap map = value.toMap();
        for (auto i = map.begin(); i != map.end(); ++i) {
            // As with arrays, one bad entry drops the dictionary built so far.
            std::optional<pl::Value> element = fromBusValue(i.value(), std::nullopt, error);
            if (!element) return std::nullopt;
            out.set(i.key().toStdString(), std::move(*element));
        }
        return pl::Value(std::move(out));
    }
    }
    // Every case above returns, so only a type without a case gets here.
    return refuse("a value of no property-list type");
}

}  // namespace platform::scripting
