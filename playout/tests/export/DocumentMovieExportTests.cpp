// A playlist document exported as one movie through the program's movie exporter, over stamped
// clips made with the ffmpeg command: the save panel proposes the playlist's name, each clip's
// range follows in order, failures answer no name with their line, and nothing is asked while
// another export runs.
#include "DocumentFixture.h"

#include <QDir>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utime.h>

#include <ctime>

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
    EXPECT_EQ(asked, Strings{"|" + folder + "/Evening.mov"});  // in the playlist's folder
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
    // Onto its own clip: refused and told why, the clip as it was.
    alerts.clear();
    answer = a->path();
    EXPECT_EQ(d.exportPlaylistAsMovie(), QString());
    EXPECT_EQ(fileBytes(a->path().toStdString()), before);
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(alerts.alerts()[0].title, QStringLiteral("The movie cannot be saved there"));
    EXPECT_EQ(alerts.alerts()[0].text, a->path() + QStringLiteral(" is one of the clips being exported, and saving would replace it."));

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

// While the movie is written nothing stands under the chosen name (a kill leaves no empty file
// there); the hidden file a killed export left in the folder is removed by the next export into
// it, while one that a running export holds, or one written to a moment ago, stays.
TEST_F(DocumentMovieExport, NothingStandsUnderTheNameWhileWrittenAndAKilledExportsFileGoesAtTheNext) {
    CVideoPlaylistDocument& d = open("Late");
    d.setPlaylistArray({movieClip("a.mov", 0, 50, 0, 1.0)});
    const std::string abandoned = folder + "/.Late.mov.Ab12Cd", held = folder + "/.Other.mov.Zz99Yy",
                      fresh = folder + "/.Fresh.mov.Qq11Ww", userFile = folder + "/.notes.mov.txt";
    for (const std::string* path : {&abandoned, &held, &fresh, &userFile}) {
        QFile f(QString::fromStdString(*path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("partial");
    }
    const std::time_t hourAgo = std::time(nullptr) - 3600;
    for (const std::string* path : {&abandoned, &held, &userFile}) {
        struct utimbuf times{hourAgo, hourAgo};
        ASSERT_EQ(::utime(path->c_str(), &times), 0);
    }
    const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);  // another program's export
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    const QString chosen = QString::fromStdString(folder + "/Late.mov");
    answer = chosen;
    bool seenWhileWriting = false, standing = false;
    QObject::connect(exporter.get(), &playout::MovieExporter::progressApplied, [&](int phase, const QString&, double) {
        if (phase != playout::kExportPhaseBegin && phase != playout::kExportPhaseUpdate) return;
        seenWhileWriting = true;
        standing = standing || QFileInfo::exists(chosen);
    });
    EXPECT_EQ(d.exportPlaylistAsMovie(), QStringLiteral("Late.mov"));
    EXPECT_TRUE(seenWhileWriting);
    EXPECT_FALSE(standing) << "a file stood under the chosen name while the movie was written";
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(abandoned)));
    for (const std::string* path : {&held, &fresh, &userFile})
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(*path))) << *path;
    ::close(holder);
    // No hidden file of this export is left beside the movie.
    EXPECT_EQ(QDir(QString::fromStdString(folder)).entryList({QStringLiteral(".Late.mov.*")}, QDir::Files | QDir::Hidden),
              QStringList());
}
