// Fuzz target: a schedule file's bytes through the decoding, the splitting into lines, the line
// parser, the schedule items (files and durations faked) and the order check. Every line gives one
// item; a line in the writer's form reads back to the fields it was written from.
#include "CScheduleItem.h"
#include "ScheduleFile.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

class FakeDurations : public schedule::PlaylistDurations {
public:
    double playlistDuration(const QString& path, int32_t* missingClips) override
    {
        if (missingClips != nullptr) *missingClips = static_cast<int32_t>(path.size() % 3);
        return static_cast<double>(path.size() % 7) * 10.0;
    }
};

void check(bool condition)
{
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool zone = [] {
        ::setenv("TZ", "Europe/Paris", 1);
        ::tzset();
        return true;
    }();
    (void)zone;
    FakeDurations durations;
    schedule::ScheduleItemServices services;
    services.durations = &durations;
    services.diagnostic = [](const QString&) {};
    services.fileExists = [](const QString& path) { return path.startsWith(u'/'); };

    const std::optional<QString> text =
        schedule::decodeScheduleText(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!text) return 0;
    const QStringList lines = schedule::scheduleLines(*text);
    std::vector<schedule::CScheduleItem> items;
    std::vector<schedule::ScheduleOrderEntry> order;
    for (const QString& line : lines) {
        items.emplace_back(line, services);
        const schedule::CScheduleItem& item = items.back();
        order.push_back({item.hasStartDateTime(), item.startDateTime()});
        (void)item.startTimeString();
        (void)item.playlistNameString();

        // The writer's form of what was read reads back to the same fields, for a path that the
        // form can carry (no TAB, no line ending) and a start that names a moment.
        const schedule::ScheduleLineFields fields = schedule::parseScheduleLine(line);
        if (!fields.hasFields || (fields.hasStartDateTime && !fields.startDateTime)) continue;
        if (fields.playlistPath.contains(u'\t') || schedule::scheduleLines(fields.playlistPath).size() != 1) continue;
        const QString written = schedule::scheduleFileLine(fields.startDateTime, fields.playlistPath, fields.shouldLoop);
        const QStringList back = schedule::scheduleLines(written);
        check(back.size() == 1);
        const schedule::ScheduleLineFields again = schedule::parseScheduleLine(back.front());
        check(again.hasFields);
        check(again.playlistPath == fields.playlistPath);
        check(again.shouldLoop == fields.shouldLoop);
        check(again.hasStartDateTime == fields.startDateTime.has_value());
        check(again.startDateTime == fields.startDateTime);
    }
    check(items.size() == static_cast<std::size_t>(lines.size()));
    const int bad = schedule::firstOutOfOrderLine(order);
    check(bad >= 0 && bad <= static_cast<int>(order.size()));
    return 0;
}
