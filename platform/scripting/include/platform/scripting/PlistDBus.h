#pragma once
// Property-list values as bus values and back, by one pair of routines: strings, integers, reals
// and booleans as themselves, dates as ISO 8601 text (UTC, whole seconds), data as bytes, arrays
// as lists and dictionaries as string-keyed maps.
#include <QString>
#include <QVariant>

#include <optional>

#include "platform/plist/Value.h"

namespace platform::scripting {

QVariant toBusValue(const platform::plist::Value& value);
// The bus value as a property-list value of the type `expected` (of any type when not given);
// nothing, and *error set, when it cannot be one.
std::optional<platform::plist::Value> fromBusValue(const QVariant& value,
                                                   std::optional<platform::plist::Type> expected, QString* error);
// A bus argument (QDBusArgument or plain) with its containers demarshalled.
QVariant demarshall(const QVariant& value);

}  // namespace platform::scripting
