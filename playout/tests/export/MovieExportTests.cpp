// The movie exporter and the composite movie over clips made with the ffmpeg command, their
// results read back with ffprobe and ffmpeg, and checked by the clip check of the clip model.
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>

#include <QTimer>

#include <gtest/gtest.h>

#include "ClipTestKit.h"
#include "CompositeMovie.h"
#include "ExportTestKit.h"
#include "MovieExporter.h"
#include "PlaylistMovieExport.h"
#include "platform/movie/MovieErrors.h"
#include "platform/movie/MovieWriter.h"

namespace {

using namespace exporttest;
namespace pm = platform::movie;
using playout::MovieExporter;

// Gives each test a fresh exporter whose log lines are kept in `lines`, in a folder of its own
// clips. The exporter pointer and the composite movie are global to the program, so TearDown
// resets both and no test starts with what another left.
class MovieExport : public cliptest::ClipTest {
protected:
    void SetUp() override {
        cliptest::ClipTest::SetUp();
        // The exporter reports in two ways the tests can read: alerts go to the fixture's
        // recorder, log lines into `lines`, which keeps growing until a test clears it.
        exporter = std::make_unique<MovieExporter>(&alerts, [this](const QString& line) { lines.append(line); });
    }
    void TearDown() override {
        // The global pointer is cleared before the exporter is destroyed, so it never points to a
        // dead object.
        playout::gMovieExporter = nullptr;
        exporter.reset();
        // A test that stops at a failed ASSERT may leave a composite movie open. With none open
        // the call just answers -1.
        playout::CloseCompositeMovie();
    }

    std::string clip(const std::string& name, int number, int frames, Codec codec = Codec::ProRes,
                     const std::string& extra = "") {
        // A clip that could not be made comes back as an empty path. That marks the test as failed
        // but does not stop it.
        const std::string path = makeClip(folder, name, number, frames, codec, extra);
        EXPECT_FALSE(path.empty()) << name;
        return path;
    }

    // Prepares, adds the ranges and saves to `destination`; true when the export ran and ended.
    struct Range {
        std::string path;
        // Both in seconds of the source; an out of 0 means to its end, so {0, 0} is the whole
        // clip.
        double in, out;
    };
    // True says only that the export was started and came to an end. A failed or cancelled export
    // gives true as well, so callers look at lastResult() for the outcome.
    bool exportRanges(const std::vector<Range>& ranges, const std::string& destination) {
        if (!exporter->prepare()) return false;
        for (const Range& r : ranges) {
            // A clip that cannot be opened stops here. One that opens but cannot be copied is
            // accepted, and shows up only in the result of the export.
            if (!exporter->addMovie(QString::fromStdString(r.path), r.in, r.out)) return false;
        }
        if (!exporter->saveMovieToFile(QString::fromStdString(destination), true)) return false;
        // The export runs on a thread of its own while this call keeps the event loop going, for
        // at most 120 seconds.
        return waitForExport(*exporter);
    }

    std::unique_ptr<MovieExporter> exporter;
    QStringList lines;
};

TEST_F(MovieExport, ARangeGivesItsFramesAndSoundAndPassesTheClipCheck) {
    const std::string source = clip("source.mov", 0, 100, Codec::ProRes, "-metadata:s:a:0 language=fra");
    const std::string out = (folder / "range.mov").string();
    // At 25 frames a second, 1.0 is frame 25 and 2.6 is frame 65, which is no longer included:
    // frames 25 to 64, 40 in all.
    ASSERT_TRUE(exportRanges({{source, 1.0, 2.6}}, out));
    ASSERT_TRUE(exporter->lastResult().succeeded) << exporter->lastResult().error.toStdString();
    EXPECT_TRUE(exporter->lastResult().leftOut.isEmpty());
    EXPECT_EQ(lines.first(), QStringLiteral("in: 1.000000 out: 2.600000"));

    EXPECT_EQ(countFrames(out), 40);
    EXPECT_EQ(readStamps(out), stampsOf(0, 25, 40));
    // Decodes the whole movie and throws the pictures away. capture() reads standard output only,
    // so 2>&1 brings ffmpeg's error messages into it; an empty answer means it had none.
    EXPECT_EQ(capture("ffmpeg -nostdin -v error -i '" + out + "' -f null - 2>&1"), "");
    // 1.6 seconds at 48000 a second are 76800 sample frames; the sound is cut at the same points
    // as the picture.
    EXPECT_EQ(countSoundSamples(out), 1.6 * 48000);

    // The clip model takes the movie as a valid clip of that length.
    auto item = newClip();
    EXPECT_TRUE(item->setFile(QString::fromStdString(out), false));
    EXPECT_TRUE(item->isValid());
    EXPECT_FALSE(item->isOffline());
    EXPECT_NEAR(item->fileDuration(), 1.6, 0.001);
    EXPECT_EQ(item->sampleRate(), 48000u);
    EXPECT_EQ(item->audioLanguages(), std::vector<int32_t>{1});  // French, as the source's sound
    EXPECT_TRUE(alerts.alerts().empty());

    // The collected movie is back with the exporter, the panel closed, no temporary file left.
    ASSERT_NE(exporter->movie(), nullptr);
    EXPECT_EQ(exporter->movie()->segments.size(), 1u);
    EXPECT_FALSE(exporter->panelVisible());
    // The listing includes names that begin with a dot, so a hidden temporary file would show up
    // here too.
    EXPECT_EQ(folderNames(folder), (std::vector<std::string>{"range.mov", "source.mov"}));
}

TEST_F(MovieExport, CaptionsAreCopiedWithTheirClip) {
    // The stream is a temporary that closes at the end of the statement, so the captions are
    // completely on disk before ffmpeg reads them.
    std::ofstream((folder / "captions.scc").string()) << kScc;
    const std::string source = makeClip(folder, "captioned.mov", 0, 50, Codec::ProRes, "", (folder / "captions.scc").string());
    ASSERT_FALSE(source.empty());
    const std::string out = (folder / "captioned-range.mov").string();
    // Both ranges start at 0 and so both hold the first caption. They give 30 + 10 = 40 frames.
    ASSERT_TRUE(exportRanges({{source, 0.0, 1.2}, {source, 0.0, 0.4}}, out));
    ASSERT_TRUE(exporter->lastResult().succeeded) << exporter->lastResult().error.toStdString();
    EXPECT_EQ(capture("ffprobe -v error -select_streams s -show_entries stream=codec_tag_string -of csv=p=0 '" + out + "'"),
              "c608\n");
    // The caption sample at the in point is in the movie once per range, byte for byte.
    const std::string sourceBytes = fileBytes(source), outBytes = fileBytes(out);
    // A box starts with its size in four big-endian bytes, followed by its type. The start is
    // therefore 4 bytes before the name found.
    const std::size_t box = sourceBytes.find("cdat");
    ASSERT_NE(box, std::string::npos);
    // Only the lowest byte of the size is read, which is enough as long as the caption box is
    // shorter than 256 bytes.
    const std::string sample = sourceBytes.substr(box - 4, static_cast<unsigned char>(sourceBytes[box - 1]));
    int copies = 0;
    for (std::size_t at = outBytes.find(sample); at != std::string::npos; at = outBytes.find(sample, at + 1)) ++copies;
    EXPECT_EQ(copies, 2);
    EXPECT_EQ(countFrames(out), 40);
    auto item = newClip();
    EXPECT_TRUE(item->setFile(QString::fromStdString(out), false));
}

TEST_F(MovieExport, ThreeClipsGiveEachRangeInOrder) {
    const std::string a = clip("a.mov", 0, 50), b = clip("b.mov", 1, 50), c = clip("c.mov", 2, 50);
    const std::string out = (folder / "three.mov").string();
    // At 25 frames a second these are frames 10 to 24 of the first clip, 0 to 4 of the second and
    // 30 to 49 of the third, whose out of 0 takes it to its end at 2.0 seconds: 15 + 5 + 20 = 40.
    ASSERT_TRUE(exportRanges({{a, 0.4, 1.0}, {b, 0.0, 0.2}, {c, 1.2, 0}}, out));
    ASSERT_TRUE(exporter->lastResult().succeeded) << exporter->lastResult().error.toStdString();

    std::vector<Stamp> expected = stampsOf(0, 10, 15);
    for (const Stamp& s : stampsOf(1, 0, 5)) expected.push_back(s);
    for (const Stamp& s : stampsOf(2, 30, 20)) expected.push_back(s);
    EXPECT_EQ(countFrames(out), 40);
    EXPECT_EQ(readStamps(out), expected);
    // The lengths add up to 1.6 seconds, so 76800 sample frames: no gap and no overlap in the
    // sound where the clips meet.
    EXPECT_EQ(countSoundSamples(out), (0.6 + 0.2 + 0.8) * 48000);
}

// Clips that cannot be copied are left out, named, and the others follow.
TEST_F(MovieExport, ClipsThatCannotBeCopiedAreLeftOutAndNamed) {
    struct Case {
        const char* what;
        Codec second;
        double in;
    };
    // The first case changes the codec and starts at frame 0. The second starts at 0.2 seconds,
    // frame 5, while that clip has a sync sample only every 10th frame, so its range begins with a
    // frame that needs earlier ones to be decoded.
    const Case cases[] = {
        {"another codec", Codec::Mjpeg, 0.0},
        {"an in point that is no key frame", Codec::Mpeg4Gop, 0.2},
    };
    const std::string a = clip("a.mov", 0, 25), c = clip("c.mov", 2, 25);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // The odd clip first, then one as the movie's first: both orders leave it out.
        const std::string odd = clip(std::string("odd-") + (k.second == Codec::Mjpeg ? "mjpeg" : "gop") + ".mov", 1, 25, k.second);
        // The result names clips by file name, without the folder.
        const std::string oddName = fs::path(odd).filename().string();
        // Both rounds write to this name, so the second one also replaces the movie of the first.
        const std::string out = (folder / "mixed.mov").string();
        ASSERT_TRUE(exportRanges({{a, 0, 0.4}, {odd, k.in, 0.6}, {c, 0, 0.4}}, out));
        const playout::ExportResult& r = exporter->lastResult();
        ASSERT_TRUE(r.succeeded) << r.error.toStdString();
        EXPECT_EQ(r.leftOut, QStringList{QString::fromStdString(oddName)});
        // Ten frames each of clips 0 and 2 with nothing between: the odd clip leaves no gap.
        std::vector<Stamp> expected = stampsOf(0, 0, 10);
        for (const Stamp& s : stampsOf(2, 0, 10)) expected.push_back(s);
        EXPECT_EQ(readStamps(out), expected);
        // The sound of the odd clip is left out with its picture: 0.4 + 0.4 seconds are 38400
        // sample frames.
        EXPECT_EQ(countSoundSamples(out), 0.8 * 48000);
        bool logged = false;
        // `lines` still holds the first round's lines in the second, so the search goes by the
        // name of this round's clip.
        for (const QString& line : lines) logged |= line.contains(QString::fromStdString(oddName)) && line.contains("left out");
        EXPECT_TRUE(logged) << lines.join('\n').toStdString();
    }

    // The panel's end message names the clip.
    QString summary;
    // The slot writes to a local variable while the exporter lives on until TearDown, so no export
    // may still be running when the test body ends.
    QObject::connect(exporter.get(), &MovieExporter::exportFinished, [&](bool, const QString& s) { summary = s; });
    const std::string odd = (folder / "odd-mjpeg.mov").string();
    ASSERT_TRUE(exportRanges({{a, 0, 0.4}, {odd, 0, 0.4}}, (folder / "named.mov").string()));
    EXPECT_TRUE(summary.contains("odd-mjpeg.mov")) << summary.toStdString();

    // Nothing copyable at all: the export fails with its reason, and writes nothing.
    ASSERT_TRUE(exportRanges({{(folder / "odd-gop.mov").string(), 0.2, 0.6}}, (folder / "none.mov").string()));
    EXPECT_FALSE(exporter->lastResult().succeeded);
    EXPECT_FALSE(exporter->lastResult().error.isEmpty());
    EXPECT_TRUE(summary.contains("could not be written")) << summary.toStdString();
    EXPECT_FALSE(fs::exists(folder / "none.mov"));
}

TEST_F(MovieExport, SegmentArithmetic) {
    struct Case {
        // The points are in seconds. The scale is units per second, and duration, start and length
        // are counted in those units.
        double in, out;
        std::int32_t scale;
        std::int64_t duration;
        std::int64_t start, length;
    };
    // In the first row 10 * 600 = 6000 is the start and (20 - 10) * 600 = 6000 the length. In the
    // third the out point would be 36000, past the 30000 there are, so the length is 30000 - 6000
    // = 24000. In the last the start of 42000 is drawn back to 30000 and nothing remains.
    const Case cases[] = {
        {10, 20, 600, 30000, 6000, 6000},
        {10, 0, 600, 30000, 6000, 24000},   // out 0: to the end of the source
        {10, 60, 600, 30000, 6000, 24000},  // never past the end
        {0.0999, 0.2, 1000, 5000, 99, 100},  // each product truncated
        {70, 80, 600, 30000, 30000, 0},     // an in point past the end gives nothing
    };
    for (const Case& c : cases) {
        const playout::MovieSegmentTimes t = playout::exporterSegment(c.in, c.out, c.scale, c.duration);
        EXPECT_EQ(t.start, c.start) << c.in << " " << c.out;
        EXPECT_EQ(t.length, c.length) << c.in << " " << c.out;
    }
    // This one is not given the source's duration, so it has no end to hold the range to.
    const playout::CompositeSegmentTimes t = playout::compositeSegment(10, 20, 600);
    EXPECT_EQ(t.start, 6000);
    EXPECT_EQ(t.length, 6000);
    // The two differ by a unit here. The composite truncates both points and subtracts, 200 - 99 =
    // 101; the exporter truncates the difference, 0.1001 * 1000, to 100.
    EXPECT_EQ(playout::compositeSegment(0.0999, 0.2, 1000).length, 200 - 99);

    // Through the exporter, on a clip whose movie time scale is 600.
    const std::string source = clip("scale600.mov", 0, 550, Codec::ProRes, "-movie_timescale 600");
    ASSERT_TRUE(exporter->prepare());
    ASSERT_TRUE(exporter->addMovie(QString::fromStdString(source), 10, 20));
    ASSERT_TRUE(exporter->addMovie(QString::fromStdString(source), 10, 0));
    // The segments are there as soon as addMovie returns; their times can be read without an
    // export being started.
    const auto& segments = exporter->movie()->segments;
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].times.start, 6000);
    EXPECT_EQ(segments[0].times.length, 6000);
    EXPECT_EQ(segments[1].times.start, 6000);
    EXPECT_EQ(segments[1].times.length, 22 * 600 - 6000);

    // The composite calls before any movie was made.
    EXPECT_EQ(playout::gCompositeMovieRefNum, -1);
    // With no composite open, adding fails before the clip matters: the source is a good movie,
    // and the answer is still -1.
    EXPECT_EQ(playout::AddMovieToComposite(source.c_str(), 0, 1), -1);
    EXPECT_EQ(playout::CloseCompositeMovie(), -1);
    // A destination in a folder that is not there.
    EXPECT_EQ(playout::MakeNewCompositeMovie((folder / "missing" / "x.mov").c_str()), pm::kMovieErrFileNotFound);
    // A failed start leaves no half-made movie in the global.
    EXPECT_EQ(playout::gCompositeMovie, nullptr);
}

TEST_F(MovieExport, AnUnreadableClipShowsTheOpenError) {
    std::ofstream((folder / "not-a-movie.mov").string()) << "hello";
    ASSERT_TRUE(exporter->prepare());
    // One file exists but holds no movie, the other does not exist. Either makes addMovie fail at
    // once with an alert, unlike a readable clip that merely cannot be copied.
    EXPECT_FALSE(exporter->addMovie(QString::fromStdString((folder / "not-a-movie.mov").string()), 0, 1));
    EXPECT_FALSE(exporter->addMovie(QString::fromStdString((folder / "absent.mov").string()), 0, 1));
    ASSERT_EQ(alerts.alerts().size(), 2u);
    for (const auto& a : alerts.alerts()) {
        EXPECT_EQ(a.title, QStringLiteral("Movie Open Error"));
        EXPECT_EQ(a.style, platform::alerts::AlertStyle::Critical);
        EXPECT_EQ(a.buttons, QStringList{QStringLiteral("OK")});
        EXPECT_FALSE(a.text.isEmpty());
    }
    // Alerts are kept in the order of the calls, so the second belongs to the absent file.
    EXPECT_EQ(alerts.alerts()[1].text, QString::fromUtf8(pm::movieErrorText(pm::kMovieErrFileNotFound)));
}

TEST_F(MovieExport, TheCompositeMovieGivesEachRangeInOrder) {
    const std::string a = clip("a.mov", 0, 50), b = clip("b.mov", 1, 50), odd = clip("odd.mov", 3, 25, Codec::Mjpeg);
    const std::string out = (folder / "composite.mov").string();
    // An older file at the destination, to see when it gets replaced.
    std::ofstream(out) << "older";
    ASSERT_EQ(playout::MakeNewCompositeMovie(out.c_str()), 0);
    EXPECT_GT(playout::gCompositeMovieRefNum, 0);
    EXPECT_EQ(playout::AddMovieToComposite(a.c_str(), 0.2, 0.6), 0);
    // The composite tells at once that a clip cannot be copied and stays usable: the clip added
    // next still follows the first.
    EXPECT_EQ(playout::AddMovieToComposite(odd.c_str(), 0, 0.4), pm::kWriteErrNotCopyable);
    EXPECT_EQ(playout::AddMovieToComposite(b.c_str(), 1.0, 2.0), 0);
    EXPECT_EQ(fileBytes(out), "older");  // untouched until the movie is closed
    EXPECT_EQ(playout::CloseCompositeMovie(), 0);
    EXPECT_EQ(playout::gCompositeMovieRefNum, -1);
    // 0.2 to 0.6 seconds are frames 5 to 14 and 1.0 to 2.0 are frames 25 to 49. With the sound
    // that is 0.4 + 1.0 = 1.4 seconds, 67200 sample frames.
    std::vector<Stamp> expected = stampsOf(0, 5, 10);
    for (const Stamp& s : stampsOf(1, 25, 25)) expected.push_back(s);
    EXPECT_EQ(readStamps(out), expected);
    EXPECT_EQ(countSoundSamples(out), 1.4 * 48000);
}

TEST_F(MovieExport, APlaylistIsExportedAsOneMovieWhileTheEventLoopRuns) {
    const std::string a = clip("a.mov", 0, 50), odd = clip("odd.mov", 1, 25, Codec::Mjpeg), b = clip("b.mov", 2, 50);
    // Hides the kit's function of the same name: this one turns a movie already on disk into a
    // playlist clip with its in and out points.
    auto makeClip = [&](const std::string& path, double in, double out) {
        auto item = newClip();
        EXPECT_TRUE(item->setFile(QString::fromStdString(path), false));
        item->setInPoint(in);
        item->setOutPoint(out);
        return item;
    };
    const std::vector<playout::CPlaylistItemPtr> playlist = {makeClip(a, 0.4, 1.0), makeClip(odd, 0, 0.6),
                                                             makeClip(b, 1.2, 2.0)};
    const std::string out = (folder / "Evening.mov").string();
    QString proposed;
    // Stands in for the save panel. `answer` is copied into the inner function because the
    // parameter is gone once this one returns; `proposed` is held by reference so the test can
    // read it afterwards.
    auto panelAnswering = [&](std::string answer) {
        return [&proposed, answer](const QString& name) {
            proposed = name;
            return QString::fromStdString(answer);
        };
    };
    // A timer of 0 fires on each pass of the event loop. The export call returns only when the
    // movie is done, so any tick counted shows that it kept the loop running meanwhile.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(0);
    // The answer is the file name alone. The proposal, in contrast, keeps the playlist's folder
    // and changes only the extension.
    EXPECT_EQ(playout::exportPlaylistAsMovie(playlist, "/playlists/Evening.vpls", *exporter, panelAnswering(out)),
              QStringLiteral("Evening.mov"));
    timer.stop();
    EXPECT_EQ(proposed, QStringLiteral("/playlists/Evening.mov"));  // in the playlist's folder
    EXPECT_GT(ticks, 0);
    // The playlist goes on after a clip that cannot be copied: the error is logged, the clip is
    // named in the result, and the third clip follows the first.
    EXPECT_TRUE(lines.contains(QStringLiteral("Error in AddMovieToComposite: %1").arg(pm::kWriteErrNotCopyable)))
        << lines.join('\n').toStdString();
    EXPECT_EQ(exporter->lastResult().leftOut, QStringList{QStringLiteral("odd.mov")});
    std::vector<Stamp> expected = stampsOf(0, 10, 15);
    for (const Stamp& s : stampsOf(2, 30, 20)) expected.push_back(s);
    EXPECT_EQ(readStamps(out), expected);

    // Cancelled in the save panel: nothing is written.
    EXPECT_EQ(playout::exportPlaylistAsMovie(playlist, "Evening.vpls", *exporter, panelAnswering("")), QString());
    // Onto one of its clips: refused, the clip as it was, no file left.
    const std::string before = fileBytes(a);
    // Drops the lines of the exports so far, so the error looked for below comes from the later
    // attempts.
    lines.clear();
    EXPECT_EQ(playout::exportPlaylistAsMovie(playlist, "Evening.vpls", *exporter, panelAnswering(a)), QString());
    EXPECT_EQ(fileBytes(a), before);
    // Into a folder that does not exist: the first step fails with its line.
    EXPECT_EQ(playout::exportPlaylistAsMovie(playlist, "Evening.vpls", *exporter,
                                             panelAnswering((folder / "no-such-folder" / "x.mov").string())),
              QString());
    EXPECT_TRUE(lines.contains(QStringLiteral("Error in MakeNewCompositeMovie: %1").arg(pm::kMovieErrFileNotFound)))
        << lines.join('\n').toStdString();
    // Only the first export added a file; the cancelled, refused and failed ones left nothing, not
    // even a hidden one.
    EXPECT_EQ(folderNames(folder), (std::vector<std::string>{"Evening.mov", "a.mov", "b.mov", "odd.mov"}));
}

// A clip's range export asks for its file, then writes the range through the program's exporter:
// the range's frames in a movie of the chosen name (".mov" added when the answer has none); a
// cancelled panel writes nothing; the clip's own file as destination is refused; while an export
// runs no panel is shown and the user is told.
TEST_F(MovieExport, AClipExportsItsRangeThroughTheProgramsExporter) {
    const std::string source = clip("source.mov", 0, 100);
    const std::string before = fileBytes(source);
    auto item = newClip();
    ASSERT_TRUE(item->setFile(QString::fromStdString(source), false));
    // The clip is never handed an exporter. It reaches this one through the global, so it has to
    // be set before the export is asked for.
    playout::gMovieExporter = exporter.get();
    struct Asked {
        QString title, proposed;
    };
    std::vector<Asked> asked;
    QString answer;
    // The panel reads `answer` when it is called, so each step below chooses the next destination
    // by setting it beforehand.
    services->chooseMovieSavePath = [&](const QString& title, const QString& proposed) {
        asked.push_back({title, proposed});
        return answer;
    };

    answer = QString::fromStdString((folder / "excerpt").string());
    // Returns once the export has been started, unlike the playlist's export, so the test has to
    // wait for the end itself.
    ASSERT_TRUE(item->exportClipFrom(1.0, 2.6));
    ASSERT_TRUE(waitForExport(*exporter));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, QStringLiteral("Select Output Movie"));
    EXPECT_EQ(asked[0].proposed, QStringLiteral("Movie.mov"));
    ASSERT_TRUE(exporter->lastResult().succeeded) << exporter->lastResult().error.toStdString();
    EXPECT_EQ(countFrames((folder / "excerpt.mov").string()), 40);
    EXPECT_EQ(readStamps((folder / "excerpt.mov").string()), stampsOf(0, 25, 40));

    struct Case {
        const char* name;
        std::string answer;
        // How many alerts are expected: cancelling is the user's own choice and stays silent, a
        // refusal is explained once.
        std::size_t alerts;
    };
    const Case refused[] = {
        {"cancelled in the panel", "", 0},
        {"onto the clip's own file", source, 1},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        answer = QString::fromStdString(c.answer);
        EXPECT_FALSE(item->exportClipFrom(0, 1));
        // Both cases are turned down before an export starts, so there is nothing to wait for.
        EXPECT_FALSE(exporter->isExporting());
        EXPECT_EQ(alerts.alerts().size(), c.alerts);
    }
    EXPECT_EQ(fileBytes(source), before);

    // While an export runs: told, and no panel.
    ASSERT_TRUE(exporter->prepare());
    ASSERT_TRUE(exporter->addMovie(QString::fromStdString(source), 0, 0));
    ASSERT_TRUE(exporter->saveMovieToFile(QString::fromStdString((folder / "running.mov").string()), true));
    alerts.clear();
    asked.clear();
    // An answer is ready in case the panel were asked. second.mov would then appear in the listing
    // at the end.
    answer = QString::fromStdString((folder / "second.mov").string());
    EXPECT_FALSE(item->exportClipFrom(0, 1));
    EXPECT_TRUE(asked.empty());
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(alerts.alerts()[0].title, QStringLiteral("A movie is being exported."));
    ASSERT_TRUE(waitForExport(*exporter));
    EXPECT_EQ(folderNames(folder), (std::vector<std::string>{"excerpt.mov", "running.mov", "source.mov"}));
    playout::gMovieExporter = nullptr;
}

TEST_F(MovieExport, CancelMidWriteLeavesNoFile) {
    const std::string source = clip("long.mov", 0, 250);
    const std::string out = (folder / "cancelled.mov").string();
    // The folder must be as before in both cases: without a file, or with the older one intact.
    // The first round leaves no file, so the second starts from the same folder.
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "over an older file" : "no older file");
        if (older) std::ofstream(out) << "older movie";
        // -1 stands for not cancelled yet. It makes the slot push the button at the first update
        // only and keep the progress of that moment.
        double cancelledAt = -1;
        auto connection = QObject::connect(exporter.get(), &MovieExporter::progressApplied,
                                           [&](int phase, const QString&, double percentage) {
                                               if (phase == playout::kExportPhaseUpdate && cancelledAt < 0) {
                                                   cancelledAt = percentage;
                                                   exporter->cancelButtonPushed();
                                               }
                                           });
        // Taking the ten-second clip twice gives 500 frames to write, so the first update comes
        // well before the end. A cancelled export counts as ended, so true is expected.
        ASSERT_TRUE(exportRanges({{source, 0, 0}, {source, 0, 0}}, out));
        // The slot refers to this round's cancelledAt, which is gone in the next round. Left
        // connected, it would be called again with a dead variable.
        QObject::disconnect(connection);
        // The two bounds show that the cancel fell in the middle of the write, neither before its
        // start nor near its end.
        EXPECT_GT(cancelledAt, 0.0);
        EXPECT_LT(cancelledAt, 0.5);
        EXPECT_TRUE(exporter->lastResult().cancelled);
        EXPECT_FALSE(exporter->lastResult().succeeded);
        EXPECT_FALSE(exporter->panelVisible());
        if (older) {
            EXPECT_EQ(fileBytes(out), "older movie");
            EXPECT_EQ(folderNames(folder), (std::vector<std::string>{"cancelled.mov", "long.mov"}));
        } else {
            EXPECT_EQ(folderNames(folder), (std::vector<std::string>{"long.mov"}));
        }
    }
}

TEST_F(MovieExport, ADestinationThatIsASourceIsRefused) {
    const std::string source = clip("source.mov", 0, 25);
    const std::string other = clip("other.mov", 1, 25);
    const std::string before = fileBytes(source);
    // A hard link is the same file under a second name, and a symbolic link leads to it. Comparing
    // paths would miss both, so the check has to recognise the file itself.
    ASSERT_EQ(::link(source.c_str(), (folder / "hardlink.mov").c_str()), 0);
    fs::create_symlink(source, folder / "symlink.mov");
    for (const char* name : {"source.mov", "hardlink.mov", "symlink.mov"}) {
        SCOPED_TRACE(name);
        const std::string destination = (folder / name).string();
        alerts.clear();
        ASSERT_TRUE(exporter->prepare());
        // The clip in danger is added second, so every source has to be compared with the
        // destination, not just the first.
        ASSERT_TRUE(exporter->addMovie(QString::fromStdString(other), 0, 0.4));
        ASSERT_TRUE(exporter->addMovie(QString::fromStdString(source), 0, 0.4));
        // Refused before any export starts, with one alert and the status kept in the result.
        EXPECT_FALSE(exporter->saveMovieToFile(QString::fromStdString(destination), true));
        EXPECT_FALSE(exporter->isExporting());
        EXPECT_EQ(exporter->lastResult().status, pm::kWriteErrSameFile);
        EXPECT_EQ(alerts.alerts().size(), 1u);

        // The composite movie refuses the clip and never replaces the destination.
        ASSERT_EQ(playout::MakeNewCompositeMovie(destination.c_str()), 0);
        EXPECT_EQ(playout::AddMovieToComposite(other.c_str(), 0, 0.4), 0);
        EXPECT_EQ(playout::AddMovieToComposite(source.c_str(), 0, 0.4), pm::kWriteErrSameFile);
        // The other clip was added without trouble, yet closing reports the conflict and writes
        // nothing, so the source is not replaced by a movie of the remaining clip.
        EXPECT_EQ(playout::CloseCompositeMovie(), pm::kWriteErrSameFile);

        EXPECT_EQ(fileBytes(source), before);
        EXPECT_EQ(folderNames(folder),
                  (std::vector<std::string>{"hardlink.mov", "other.mov", "source.mov", "symlink.mov"}));
    }
}

TEST_F(MovieExport, ASecondExportIsRefusedWhileOneRuns) {
    const std::string source = clip("long.mov", 0, 250);
    const std::string out = (folder / "first.mov").string();
    ASSERT_TRUE(exporter->prepare());
    ASSERT_TRUE(exporter->addMovie(QString::fromStdString(source), 0, 0));
    ASSERT_TRUE(exporter->saveMovieToFile(QString::fromStdString(out), true));
    // The refusals below mean something only while the export is running, so the test stops here
    // if it is not.
    ASSERT_TRUE(exporter->isExporting());
    EXPECT_EQ(exporter->movie(), nullptr);  // held by the export thread
    EXPECT_FALSE(exporter->prepare());
    EXPECT_FALSE(exporter->addMovie(QString::fromStdString(source), 0, 1));
    EXPECT_FALSE(exporter->saveMovieToFile(QString::fromStdString((folder / "second.mov").string()), true));
    ASSERT_TRUE(waitForExport(*exporter));
    EXPECT_TRUE(exporter->lastResult().succeeded);
    // All 250 frames are there: the refused calls did not disturb the movie being written.
    EXPECT_EQ(countFrames(out), 250);
    EXPECT_FALSE(fs::exists(folder / "second.mov"));
    // Once the export has ended, the exporter can be used again.
    EXPECT_TRUE(exporter->prepare());
}

// A write that fails (here the file size limit of a child process) is reported with its reason,
// and the older file at the destination stays as it was.
TEST(MovieExportFailure, AWriteFailureIsReportedAndTheOlderFileStays) {
    const fs::path folder = cliptest::freshFolder("write-failure");
    // Made before the limit is set: ffmpeg would inherit the limit from the process that starts
    // it.
    const std::string source = makeClip(folder, "source.mov", 0, 100);
    ASSERT_FALSE(source.empty());
    const std::string out = (folder / "out.mov").string();
    std::ofstream(out) << "older movie";
    // A lowered hard limit cannot normally be raised again, so it is set in a child process and
    // ends with it. The tests that follow run without it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal kills a process that writes past the limit. Ignored, it lets the
        // write fail with an error the exporter can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // 262144 bytes. The four seconds of sound alone need 4 * 48000 * 4 = 768000, so the export
        // is certain to reach the limit.
        struct rlimit limit{256 * 1024, 256 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        cliptest::application();
        bool ok = false;
        {
            // The block ends before _exit, which runs no destructors; the exporter and the alerts
            // are so taken down in the usual way.
            platform::alerts::RecordingPresenter alerts;
            MovieExporter exporter(&alerts, [](const QString&) {});
            QString summary;
            QObject::connect(&exporter, &MovieExporter::exportFinished, [&](bool, const QString& s) { summary = s; });
            ok = exporter.prepare() && exporter.addMovie(QString::fromStdString(source), 0, 0) &&
                 exporter.saveMovieToFile(QString::fromStdString(out), true) && waitForExport(exporter);
            // Here ok means that the export failed in the expected way: not cancelled, with the
            // write error as its status, and with the system's reason in the text.
            ok = ok && !exporter.lastResult().succeeded && !exporter.lastResult().cancelled &&
                 exporter.lastResult().status == pm::kWriteErrWrite &&
                 exporter.lastResult().error.contains("File too large") && summary.contains("could not be written");
        }
        // _exit skips the flushing and the exit handlers of a normal end, so output is flushed by
        // hand. It also keeps the child from going on with the remaining tests.
        std::fflush(nullptr);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child passes its verdict as the exit status. A child killed by a signal has none, so
    // that is ruled out first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Looked at from the parent, after the child is gone: the older file is whole, and the failed
    // export left no temporary file beside it.
    EXPECT_EQ(fileBytes(out), "older movie");
    EXPECT_EQ(folderNames(folder), (std::vector<std::string>{"out.mov", "source.mov"}));
}

}  // namespace
