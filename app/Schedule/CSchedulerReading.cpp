// The scheduler's reading of the schedule file: on a thread of its own, with progress and every
// result brought to the main thread by queued calls.
#include "CScheduler.h"

#include "AsRunLog.h"
#include "platform/defaults/Defaults.h"

#include <QFile>

namespace schedule {

using playout::formatAsRunText;

void CScheduler::readSchedule()
{
    diagnostic(QStringLiteral("Re-read schedule"));
    startReadingSchedule(_services.defaults.string(kScheduleFilePathKey));
}

void CScheduler::startReadingSchedule(const QString& path)
{
    if (_isReadingSchedule) return;
    QFile file(path);
    std::optional<QString> text;
    if (!path.isEmpty() && file.open(QIODevice::ReadOnly)) text = decodeScheduleText(file.readAll());
    if (!text) {
        alert(QStringLiteral("Schedule Error"),
              QStringLiteral("The Schedule file cannot be read, therefore it has not been loaded. Please verify the "
                             "Schedule file and try again."),
              QStringLiteral("OK"));
        return;
    }
    joinReader(); // a finished reading's thread, if it has not yet been joined
    _readScheduleThreadMustExit = false;
    _isReadingSchedule = true;
    _errorLine = -1;
    stopSchedulerTimer();
    _display.progress = 0.0;
    _display.progressPanelTitle = QStringLiteral("Operation in Progress");
    _display.progressOperation = QStringLiteral("Reading Schedule File...");
    _display.progressPanelShown = true;
    emit displayChanged();
    _reader = std::thread([this, path] { readScheduleThread(path); });
}

void CScheduler::stopReadingSchedule()
{
    _readScheduleThreadMustExit = true;
}

void CScheduler::readScheduleThread(QString path)
{
    // Everything reaches the main thread by queued calls; none is waited for.
    auto post = [this](std::function<void()> call) { postToMainThread(std::move(call)); };
    auto finish = [this, &post] { post([this] { finishedReadingSchedule(); }); };

    QFile file(path);
    std::optional<QString> text;
    if (file.open(QIODevice::ReadOnly)) text = decodeScheduleText(file.readAll());
    if (!text) {
        diagnostic(formatAsRunText(QStringLiteral("Kiro: schedule text at URL: %@ cannot be read!"), {path}));
        finish();
        return;
    }
    const QStringList lines = scheduleLines(*text);
    const ScheduleItemServices services = itemServices();
    auto items = std::make_shared<ScheduleItemList>();
    items->reserve(static_cast<std::size_t>(lines.size()));
    std::vector<ScheduleOrderEntry> order;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        auto item = std::make_shared<CScheduleItem>(lines[i], services);
        // The line is kept as an empty row (shown red), and said once, so that a typo never takes
        // a start out of the schedule unnoticed.
        if (!item->hasURL())
            diagnostic(formatAsRunText(QStringLiteral("Schedule line %i is left out: it does not hold a date, a time, "
                                                      "a playlist and a loop flag separated by tabs"),
                                       {static_cast<int>(i + 1)}));
        order.push_back({item->hasStartDateTime(), item->startDateTime()});
        items->push_back(std::move(item));
        if (_readScheduleThreadMustExit) {
            finish();
            return;
        }
        const float progress = static_cast<float>(i) / static_cast<float>(lines.size());
        post([this, progress] {
            _display.progress = progress;
            emit displayChanged();
        });
    }
    const int badLine = firstOutOfOrderLine(order);
    if (badLine != 0) {
        // The end of the reading first (the old schedule restarts when enabled), then the alert:
        // its event loop runs until the operator answers, and the schedule goes on meanwhile. It
        // is the reader's last call, so nothing waits behind it.
        post([this, badLine] {
            finishedReadingSchedule();
            alert(QStringLiteral("Error reading the schedule file"),
                  formatAsRunText(QStringLiteral("The schedule file you are trying to read presents at least one "
                                                 "date and/or time inconsistency at line %i. Therefore it has not "
                                                 "been loaded. Please verify the Schedule file and try again."),
                                  {badLine}),
                  QStringLiteral("ok"));
        });
        return;
    }
    // The list is installed before the end of the reading runs: two queued calls in this order.
    post([this, items] { setScheduleItems(std::move(*items)); });
    finish();
}

void CScheduler::setScheduleItems(ScheduleItemList items)
{
    _scheduleItems = std::move(items);
}

void CScheduler::finishedReadingSchedule()
{
    _isReadingSchedule = false;
    _display.progressPanelShown = false;
    emit displayChanged();
    updateScheduleTableView(-1);
    emit scheduleWindowToFront();
    if (_status != kSchedulerDisabled) startScheduler();
    emit readingFinished();
}

} // namespace schedule
