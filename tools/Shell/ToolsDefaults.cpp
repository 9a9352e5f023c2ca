/*
 * Turns the preference keys into one dictionary of starting values, and turns stored values back
 * into whole numbers. The keyed reader fetches the object and passes it to the overload on an
 * optional, so both ways in share one rule for absent values.
 */
#include "ToolsDefaults.h"

#include "platform/defaults/Defaults.h"

namespace tools {

namespace {

std::string utf8(const QString& text) { return text.toStdString(); }

}  // namespace

platform::plist::Dictionary ToolsDefaults::registeredDefaults()
{
    platform::plist::Dictionary d;
    d.set(utf8(keys::kReopenLatestSchedule), std::int64_t{0});
    // With the other four intervals at 0, the registered span is one month.
    d.set(utf8(keys::kMonthTimeInterval), std::int64_t{1});
    d.set(utf8(keys::kDayTimeInterval), std::int64_t{0});
    d.set(utf8(keys::kHourTimeInterval), std::int64_t{0});
    d.set(utf8(keys::kMinutesTimeInterval), std::int64_t{0});
    d.set(utf8(keys::kSecondesTimeInterval), std::int64_t{0});
    d.set(utf8(keys::kPathPrefix), std::string());
    return d;
}

void ToolsDefaults::registerDefaults(platform::defaults::Defaults& defaults)
{
    defaults.registerDefaults(registeredDefaults());
}

std::int64_t ToolsDefaults::integerValue(const platform::defaults::Defaults& defaults, const QString& key)
{
    return integerValue(defaults.object(key));
}

std::int64_t ToolsDefaults::integerValue(const std::optional<platform::plist::Value>& value)
{
    return value ? value->toInteger() : 0;
}

}  // namespace tools
