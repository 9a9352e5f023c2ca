// The floating timecode window: one timer while shown, none while hidden; the field follows the
// source only when its value changes (not a number always counts as new), also under a modal
// dialog.
#include "CTimeCodeWindow.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct Source {
    double now = 3600.0;
    int formats = 0;
};

std::unique_ptr<CTimeCodeWindow> makeWindow(Source& source)
{
    return std::make_unique<CTimeCodeWindow>([&source] { return source.now; },
                                             [&source](double seconds) {
                                                 ++source.formats;
                                                 return std::isnan(seconds) ? QStringLiteral("--:--:--:--")
                                                                            : QString::number(seconds);
                                             });
}

} // namespace

TEST(TimeCodeWindow, ShowAndHideKeepOneTimerOrNone)
{
    Source source;
    auto window = makeWindow(source);
    EXPECT_EQ(window->runningTimers(), 0);
    window->showHideTimeCodePalette(true);
    window->showHideTimeCodePalette(true);
    EXPECT_EQ(window->runningTimers(), 1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->timer()->interval(), 40);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    window->showHideTimeCodePalette(false);
    window->showHideTimeCodePalette(false);
    EXPECT_EQ(window->runningTimers(), 0);
    EXPECT_FALSE(window->isVisible());
    window->showHideTimeCodePalette(true);
    window->invalidateTimer();
    EXPECT_EQ(window->runningTimers(), 0);
}

TEST(TimeCodeWindow, FieldChangesOnlyWithTheValue)
{
    Source source;
    auto window = makeWindow(source);
    window->updateTimeCodePalette();
    EXPECT_EQ(window->currentTimeCodeField()->text(), QStringLiteral("3600"));
    // An equal value leaves the field alone.
    window->currentTimeCodeField()->setText(QStringLiteral("untouched"));
    window->updateTimeCodePalette();
    EXPECT_EQ(window->currentTimeCodeField()->text(), QStringLiteral("untouched"));
    EXPECT_EQ(source.formats, 1);
    // Not a number is always new, and so is the next value after it.
    source.now = std::numeric_limits<double>::quiet_NaN();
    window->updateTimeCodePalette();
    window->updateTimeCodePalette();
    EXPECT_EQ(source.formats, 3);
    EXPECT_EQ(window->currentTimeCodeField()->text(), QStringLiteral("--:--:--:--"));
    source.now = 0.0;
    window->updateTimeCodePalette();
    EXPECT_EQ(window->currentTimeCodeField()->text(), QStringLiteral("0"));
}

TEST(TimeCodeWindow, KeepsUpdatingUnderAModalDialog)
{
    Source source;
    auto window = makeWindow(source);
    window->showHideTimeCodePalette(true);
    // Only the dialog's own loop runs: a poll inside it ends it once the field shows the time.
    QDialog dialog;
    QString seen;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
        source.now = 42.0;
        if (window->currentTimeCodeField()->text() == QStringLiteral("42") || elapsed.elapsed() > 10000) {
            seen = window->currentTimeCodeField()->text();
            dialog.reject();
        }
    });
    QTimer::singleShot(0, &dialog, [&] { poll.start(10); });
    dialog.exec();
    EXPECT_EQ(seen, QStringLiteral("42"));
}
