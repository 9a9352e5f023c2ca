// The exporter's progress panel on the offscreen platform: shown by the first report, following
// the progress, closed by the last; its cancel button stops the export; an export that left
// clips out keeps it open naming them.
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "ClipTestKit.h"
#include "ExportTestKit.h"
#include "MovieExporter.h"
#include "MovieExporterPanel.h"
#include "platform/alerts/Alert.h"

namespace {

using namespace exporttest;
using playout::MovieExporter;
using playout::MovieExporterPanel;

class ExporterPanel : public ::testing::Test {
protected:
    // The folder takes the running test's name, so the files of one test don't mix with those of
    // another.
    void SetUp() override { folder = cliptest::freshFolder(::testing::UnitTest::GetInstance()->current_test_info()->name()); }

    fs::path folder;
    // Declaration order matters here: the exporter holds a pointer to alerts and the panel one to
    // the exporter. Members are destroyed in reverse, so the panel goes first and no pointer
    // outlives what it points to.
    platform::alerts::RecordingPresenter alerts;
    MovieExporter exporter{&alerts, [](const QString&) {}};
    MovieExporterPanel panel{&exporter};
};

TEST_F(ExporterPanel, FollowsTheExportAndCancels) {
    const std::string source = makeClip(folder, "long.mov", 0, 250);
    ASSERT_FALSE(source.empty());
    EXPECT_FALSE(panel.isVisible());

    // A whole export: shown, the bar moving, closed at the end.
    int shownValue = -1;
    bool sawVisible = false;
    auto watch = QObject::connect(&exporter, &MovieExporter::progressApplied, [&](int phase, const QString&, double) {
        if (phase == playout::kExportPhaseUpdate) {
            sawVisible |= panel.isVisible();
            // Keeps the highest value seen during updates, as the bar is read only after the
            // export has ended and the panel has closed.
            shownValue = std::max(shownValue, panel.progressIndicator()->value());
        }
    });
    ASSERT_TRUE(exporter.prepare());
    ASSERT_TRUE(exporter.addMovie(QString::fromStdString(source), 0, 0));
    ASSERT_TRUE(exporter.saveMovieToFile(QString::fromStdString((folder / "whole.mov").string()), true));
    ASSERT_TRUE(waitForExport(exporter));
    // Taken off before the second export, which would otherwise go on feeding this lambda as well.
    QObject::disconnect(watch);
    EXPECT_TRUE(exporter.lastResult().succeeded);
    EXPECT_TRUE(sawVisible);
    EXPECT_GT(shownValue, 900);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.messageTextField()->text(), QStringLiteral("Writing whole.mov"));

    // Cancel pressed at the first update: the panel closes and nothing is left.
    bool pressed = false;
    watch = QObject::connect(&exporter, &MovieExporter::progressApplied, [&](int phase, const QString&, double) {
        // The flag limits the click to the first update; later updates may still arrive before the
        // export has stopped.
        if (phase == playout::kExportPhaseUpdate && !pressed) {
            pressed = true;
            // mouseClick delivers the press and release before it returns, so the cancel lands
            // inside the exporter's own progress signal, with the export still under way.
            QTest::mouseClick(panel.cancelButton(), Qt::LeftButton);
        }
    });
    ASSERT_TRUE(exporter.saveMovieToFile(QString::fromStdString((folder / "cancelled.mov").string()), true));
    ASSERT_TRUE(waitForExport(exporter));
    QObject::disconnect(watch);
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(exporter.lastResult().cancelled);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(fs::exists(folder / "cancelled.mov"));
}

TEST_F(ExporterPanel, NamesTheClipsLeftOut) {
    const std::string a = makeClip(folder, "news.mov", 0, 50);
    // The one clip with another codec than its neighbour, so it is the one left out of the movie.
    const std::string odd = makeClip(folder, "weather-mjpeg.mov", 1, 25, Codec::Mjpeg);
    ASSERT_TRUE(exporter.prepare());
    ASSERT_TRUE(exporter.addMovie(QString::fromStdString(a), 0, 1.0));
    ASSERT_TRUE(exporter.addMovie(QString::fromStdString(odd), 0, 0.5));
    ASSERT_TRUE(exporter.saveMovieToFile(QString::fromStdString((folder / "evening.mov").string()), true));
    ASSERT_TRUE(waitForExport(exporter));
    // An assertion that stops the test: the text, the OK button and the closing click below mean
    // nothing on a hidden panel.
    ASSERT_TRUE(panel.isVisible());
    EXPECT_TRUE(panel.messageTextField()->text().contains("weather-mjpeg.mov"));
    EXPECT_EQ(panel.cancelButton()->text(), QStringLiteral("OK"));
    // Sizes the panel to its longer message and lets pending layout events run, so that a picture
    // taken next shows the final state.
    panel.adjustSize();
    QApplication::processEvents();
    // A picture is saved only when the variable names a file; an ordinary run skips this.
    if (const char* shot = std::getenv("EXPORT_PANEL_SCREENSHOT")) panel.grab().save(QString::fromUtf8(shot));
    QTest::mouseClick(panel.cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(panel.isVisible());
}

}  // namespace
