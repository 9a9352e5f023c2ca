// A playlist document exported as one movie through the program's movie exporter, over stamped
// clips made with the ffmpeg command: the save panel proposes the playlist's name, each clip's
// range follows in order, failures answer no name with their line, and nothing is asked while
// another export runs.
#include "DocumentFixture.h"

#include <QTimer>

#include "ExportTestKit.h"
#include "MovieExporter.h"
#include "platform/movie/MovieErrors.h"

namespace {

using namespace exporttest;
using namespace documenttest;
using playout::CVideoPlaylistDocument;

class DocumentMovieExport : public DocumentTest {
protected:
    void SetUp() override {
        DocumentTest::SetUp();
        // The documents ask this test's save panel.
        documents = std::make_unique<platform::document::DocumentController>(alerts);
        documents->registerType({QStringLiteral("VideoPlaylistDocument"), {QStringLiteral("vpls")}, [this] {
                                     auto d = std::make_unique<CVideoPlaylistDocument>(services());
                                     d->setMovieSavePanel([this](const QString& title, const QString& proposed) {
                                         asked.push_back((title + u'|' + proposed).toStdString());
                                         return answer;
                                     });
                                     return d;
                                 }});
        exporter = std::make_unique<playout::MovieExporter>(&alerts, [this](const QString& line) {
            exportLines.append(line);
        });
        playout::gMovieExporter = exporter.get();
    }
    void TearDown() override {
        playout::gMovieExporter = nullptr;
        exporter.reset();
        DocumentTest::TearDown();
    }

    // A clip of the stamped movie `name` (clip number `number`, `frames` frames) from `in` to `out`.
    playout::CPlaylistItemPtr movieClip(const std::string& name, int number, int frames, double in, double out,
                                        Codec codec = Codec::ProRes) {
        const std::string path = makeClip(folder, name, number, frames, codec);
        EXPECT_FALSE(path.empty()) << name;
        auto c = playout::CPlaylistItem::create(clipServices);
        EXPECT_TRUE(c->setFile(QString::fromStdString(path), false)) << name;
        c->setInPoint(in);
        c->setOutPoint(out);
        return c;
    }

    std::unique_ptr<playout::MovieExporter> exporter;
    QString answer;
    Strings asked;
    QStringList exportLines;
};

}  // namespace

TEST_F(DocumentMovieExport, ThePlaylistIsWrittenClipAfterClipUnderTheNameChosen) {
    CVideoPlaylistDocument& d = open("Evening");
    d.setPlaylistArray({movieClip("a.mov", 0, 50, 0.4, 1.0), movieClip("b.mov", 1, 50, 1.2, 2.0)});
    answer = QString::fromStdString(folder + "/Evening export");
    // The main thread's timers go on while the movie is written.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(0);
    EXPECT_EQ(d.exportPlaylistAsMovie(), QStringLiteral("Evening export.mov"));
    timer.stop();
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(asked, Strings{"|Evening.mov"});
    std::vector<Stamp> expected = stampsOf(0, 10, 15);
    for (const Stamp& s : stampsOf(1, 30, 20)) expected.push_back(s);
    EXPECT_EQ(readStamps(folder + "/Evening export.mov"), expected);

    // An untitled playlist proposes its display name.
    auto* untitled = dynamic_cast<CVideoPlaylistDocument*>(documents->openUntitledDocument());
    ASSERT_NE(untitled, nullptr);
    asked.clear();
    answer.clear();
    EXPECT_EQ(untitled->exportPlaylistAsMovie(), QString());
    EXPECT_EQ(asked, Strings{"|" + untitled->displayName().toStdString() + ".mov"});
}

TEST_F(DocumentMovieExport, AFailureAnswersNoNameWithItsLineAndARunningExportAsksNothing) {
    CVideoPlaylistDocument& d = open("Night");
    const auto a = movieClip("a.mov", 0, 250, 0, 0);
    d.setPlaylistArray({a});
    const std::string before = fileBytes(a->path().toStdString());

    // Into a folder that does not exist: the first step fails and says so.
    answer = QString::fromStdString(folder + "/no-such-folder/Night.mov");
    EXPECT_EQ(d.exportPlaylistAsMovie(), QString());
    EXPECT_TRUE(exportLines.contains(QStringLiteral("Error in MakeNewCompositeMovie: %1").arg(platform::movie::kMovieErrFileNotFound)))
        << exportLines.join('\n').toStdString();
    // Onto its own clip: refused, the clip as it was.
    answer = a->path();
    EXPECT_EQ(d.exportPlaylistAsMovie(), QString());
    EXPECT_EQ(fileBytes(a->path().toStdString()), before);

    // While a clip's export runs: the user is told, no panel, nothing written.
    ASSERT_TRUE(exporter->prepare());
    ASSERT_TRUE(exporter->addMovie(a->path(), 0, 0));
    ASSERT_TRUE(exporter->saveMovieToFile(QString::fromStdString(folder + "/running.mov"), true));
    asked.clear();
    alerts.clear();
    answer = QString::fromStdString(folder + "/second.mov");
    EXPECT_EQ(d.exportPlaylistAsMovie(), QString());
    EXPECT_TRUE(asked.empty());
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(alerts.alerts()[0].title, QStringLiteral("A movie is being exported."));
    ASSERT_TRUE(waitForExport(*exporter));
    EXPECT_TRUE(exporter->lastResult().succeeded);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder + "/second.mov")));

    // Without the program's exporter: nothing is asked.
    playout::gMovieExporter = nullptr;
    EXPECT_EQ(d.exportPlaylistAsMovie(), QString());
    EXPECT_TRUE(asked.empty());
}
