// Checking a clip's movie file: the three variants of the check over small movies, what each
// leaves in the clip (validity, reason, offline state, stored date, thumbnail), what it tells the
// document, the user and the as-run log; the path prefix, languages, the unchanged-file path, a
// grown file, the sample rate and thumbnails.
#include <fcntl.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>

#include <filesystem>

#include "ClipStockPictures.h"
#include "ClipTestKit.h"
#include "VerifyFixtures.h"
#include "platform/movie/CodecComponents.h"
#include "platform/movie/MovieBoxes.h"

namespace cliptest {
namespace {

using playout::CPlaylistItem;
using playout::CPlaylistItemPtr;
namespace pm = platform::movie;

// The layer's components of a type and subtype carry other flags while it lives.
class ScopedComponentFlags {
public:
    // Takes effect at once for codec checks made while the object lives, so it has to be declared
    // before the check it should influence.
    ScopedComponentFlags(std::uint32_t type, std::uint32_t subtype, std::uint32_t flags) : type_(type), subtype_(subtype) {
        pm::overrideCodecComponentFlags(type, subtype, flags);
    }
    // An empty optional ends the override. Being in the destructor, this also runs when a fatal
    // assertion leaves the test early, so later tests see the component's own flags.
    ~ScopedComponentFlags() { pm::overrideCodecComponentFlags(type_, subtype_, std::nullopt); }

private:
    std::uint32_t type_, subtype_;
};

// The date a clip should store after checking a fixture movie, in whole seconds so that it
// compares equal.
const QDateTime kFileDate = QDateTime::fromSecsSinceEpoch(kFixtureTime, Qt::UTC);

QString fixture(Movie m) {
    return QString::fromStdString(VerifyFixtures::shared().path(m));
}

// Sets access and modification time alike, to a whole second. The ASSERT returns only from this
// helper, so a failure is recorded but the calling test runs on.
void setFileTime(const fs::path& path, std::time_t when) {
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// FileDate means exactly kFileDate, None an invalid date, and Other a valid date that differs from
// kFileDate.
enum class Stored { FileDate, None, Other };
// Poster stands for a picture taken from the movie, QuestionMark and Offline for the two stock
// pictures, and None for a null image.
enum class Picture { Poster, QuestionMark, Offline, None };

// The state one variant of the check should leave behind, compared field by field in
// expectOutcome.
struct Outcome {
    bool valid;
    int reason;  // checked only for an invalid clip
    bool offline;
    Stored date;
    Picture picture;
    int told;    // playlistHasBeenModified calls
};

// One row of the table. Its movie goes through all three variants, each with an outcome of its
// own, because the variants treat the same fault differently.
struct VerifyCase {
    // Also becomes the end of the test's name, so it must be unique in the table and hold only
    // letters and digits (googletest rejects other punctuation).
    const char* name;
    std::optional<Movie> movie;  // none: a file that does not exist
    Outcome setFile;             // setFile:displayDialog: with YES (the initialising variant)
    Outcome setPath;
    Outcome verify;              // verifyClip of a clip given the path earlier
    const char* alert;           // the "File Error" text of setFile, %1 the file's name; null: none
    // Holds for all three variants, unlike the alert, which is expected only from setFile with the
    // dialog.
    bool problemLine;
};

// The reason of -1 is a filler, since expectOutcome skips the reason of a valid clip.
constexpr Outcome kValid{true, -1, false, Stored::FileDate, Picture::Poster, 0};
// The same result through setPath, which also tells the document once.
constexpr Outcome kValidTold{true, -1, false, Stored::FileDate, Picture::Poster, 1};

// The test fills %1 with the bare file name, not the path.
constexpr const char* kNotCorrect = "The file '%1' is not a correct movie file and cannot be added to the playlist.";
constexpr const char* kCannotOpen = "The file '%1' cannot be opened and therefore cannot be added to the playlist.";
constexpr const char* kDuration = "The file '%1' has an incorrect duration and cannot be added to the playlist.";

// Reason 7 in every variant, with the problem line in the log. The test clears date and thumbnail
// before verifyClip, so None in the third outcome means that verifyClip stored neither. After
// setFile and setPath the clip holds a valid date that is not the file's, so the file does not
// pass for an unchanged one later.
VerifyCase codecFailure(const char* name, Movie movie) {
    return {name,
            movie,
            {false, 7, true, Stored::Other, Picture::None, 0},
            {false, 7, true, Stored::Other, Picture::None, 0},
            {false, 7, true, Stored::None, Picture::None, 0},
            kNotCorrect,
            true};
}

// The variants part ways here: setFile and verifyClip store the file's date and the Offline
// picture without telling the document, while setPath leaves no date, shows the question mark and
// tells the document once. The reason and the alert text vary by movie, and no problem line is
// logged.
VerifyCase referenceFailure(const char* name, Movie movie, int reason, const char* alert) {
    return {name,
            movie,
            {false, reason, true, Stored::FileDate, Picture::Offline, 0},
            {false, reason, true, Stored::None, Picture::QuestionMark, 1},
            {false, reason, true, Stored::FileDate, Picture::Offline, 0},
            alert,
            false};
}

// A good movie gives the same state in all variants. Only setPath tells the document.
VerifyCase passes(const char* name, Movie movie) {
    return {name, movie, kValid, kValidTold, kValid, nullptr, false};
}

// Rows written out in full are those whose outcomes fit none of the three helpers. With
// ZeroDuration only setFile marks the clip offline. With MissingFile setPath leaves the clip
// valid, and the fault shows first in verifyClip. The order within a row is name, movie, the
// outcomes of setFile, setPath and verifyClip, alert, problem line.
const VerifyCase kCases[] = {
    passes("ProRes", Movie::ProRes),
    passes("DvInMov", Movie::Dv),
    passes("H264WithoutBFrames", Movie::H264),
    passes("CaptionTrackBesideTheVideo", Movie::Captions),
    passes("SelfContainedAliasReferences", Movie::Alias),
    passes("HighRateSound", Movie::HighRate),
    codecFailure("H264WithBFrames", Movie::H264BFrames),
    // The picture track decides, wherever a timecode or caption track stands.
    passes("H264TimecodeTrackFirst", Movie::H264TimecodeFirst),
    passes("H264TimecodeTrackAfter", Movie::H264TimecodeAfter),
    passes("H264CaptionTrackFirst", Movie::H264CaptionsFirst),
    passes("H264CaptionTrackAfter", Movie::H264CaptionsAfter),
    codecFailure("H264WithBFramesTimecodeTrackFirst", Movie::H264BFramesTimecodeFirst),
    codecFailure("H264WithBFramesTimecodeTrackAfter", Movie::H264BFramesTimecodeAfter),
    codecFailure("H264WithBFramesCaptionTrackFirst", Movie::H264BFramesCaptionsFirst),
    codecFailure("H264WithBFramesCaptionTrackAfter", Movie::H264BFramesCaptionsAfter),
    codecFailure("UpperCaseMp4v", Movie::Mp4vUpper),
    codecFailure("AudioOnly", Movie::AudioOnly),
    codecFailure("ListedCodecWithoutDecoder", Movie::Yuvu),
    referenceFailure("TwoVideoTracks", Movie::TwoVideo, 1, kNotCorrect),
    referenceFailure("SoundInAFileNamedNowhere", Movie::ExternalSound, 5, kCannotOpen),
    referenceFailure("VideoInAnotherMovie", Movie::ExternalVideo, 5, kCannotOpen),
    {"ZeroDuration",
     Movie::ZeroDuration,
     {false, 6, true, Stored::FileDate, Picture::Offline, 0},
     {false, 6, false, Stored::FileDate, Picture::QuestionMark, 1},
     {false, 6, false, Stored::FileDate, Picture::Offline, 0},
     kDuration,
     false},
    {"MissingFile",
     std::nullopt,
     {false, 4, true, Stored::None, Picture::Offline, 0},
     // setPath changes nothing on a missing file (the date set first stays).
     {true, -1, false, Stored::Other, Picture::None, 0},
     {false, 4, true, Stored::None, Picture::None, 0},
     kCannotOpen,
     false},
};

// Adds a document shared by the test's clips and the comparisons for one table row. The test body
// decides when the records are reset.
class ClipVerification : public ClipTest, public ::testing::WithParamInterface<VerifyCase> {
protected:
    CPlaylistItemPtr clipOfDocument() {
        auto clip = newClip();
        clip->setDocument(document);
        return clip;
    }

    // The document, alerts and lists live for the whole test, so without this call a variant would
    // also be charged with what the previous one reported.
    void resetRecords() {
        document->modified = 0;
        alerts.clear();
        logLines.clear();
        diagnostics.clear();
    }

    // The answered argument is the variant's own return value and must agree with the clip's
    // validity. setPath returns nothing, so its caller passes isValid() itself.
    void expectOutcome(const CPlaylistItem& clip, const Outcome& o, bool answered, const char* variant) {
        SCOPED_TRACE(variant);
        EXPECT_EQ(clip.isValid(), o.valid);
        EXPECT_EQ(answered, o.valid);
        // A valid row carries no meaningful reason, so comparing it would fail for nothing.
        if (!o.valid) {
            EXPECT_EQ(clip.invalidReason(), o.reason);
        }
        EXPECT_EQ(clip.isOffline(), o.offline);
        switch (o.date) {
        case Stored::FileDate: EXPECT_EQ(clip.lastFileModificationDate(), kFileDate); break;
        case Stored::None: EXPECT_FALSE(clip.lastFileModificationDate().isValid()); break;
        // Two checks are needed, as an invalid date would also differ from kFileDate.
        case Stored::Other:
            EXPECT_TRUE(clip.lastFileModificationDate().isValid());
            EXPECT_NE(clip.lastFileModificationDate(), kFileDate);
            break;
        }
        const QImage picture = clip.thumbnail();
        switch (o.picture) {
        case Picture::None: EXPECT_TRUE(picture.isNull()); break;
        case Picture::QuestionMark: EXPECT_EQ(picture, playout::applicationImage(QStringLiteral("QuestionMark"))); break;
        case Picture::Offline: EXPECT_EQ(picture, playout::applicationImage(QStringLiteral("Offline"))); break;
        // Shows only that the picture has the thumbnail size and is neither stock picture. Which
        // frame it shows is tested in ThumbnailsAreStoredAsTiffOfTheFrameHalfwayThroughTheClip.
        case Picture::Poster:
            EXPECT_EQ(picture.size(), QSize(80, 60));
            EXPECT_NE(picture, playout::applicationImage(QStringLiteral("QuestionMark")));
            EXPECT_NE(picture, playout::applicationImage(QStringLiteral("Offline")));
            break;
        }
        // An exact count, so a second notification fails as much as a missing one.
        EXPECT_EQ(document->modified, o.told);
    }

    // Compares the whole list, so a repeated line or another log line fails too. When none is
    // expected, the failure message prints the lines found.
    void expectProblemLine(bool expected, const QString& path) {
        if (expected) {
            EXPECT_EQ(logLines, QStringList{QStringLiteral("problem: Unsupported Codec/Audio Format in file: ") + path});
        } else {
            EXPECT_TRUE(logLines.isEmpty()) << logLines.join(QLatin1Char('\n')).toStdString();
        }
    }

    std::shared_ptr<FakeDocument> document = std::make_shared<FakeDocument>();
};

// Runs one table row through setFile, setPath and verifyClip, each on a new clip, so no variant
// starts from the state another left.
TEST_P(ClipVerification, EachVariantRecordsItsOutcome) {
    const VerifyCase& c = GetParam();
    // The test's folder was made afresh in SetUp, so missing.mov cannot exist there.
    const QString path =
        c.movie ? fixture(*c.movie) : QString::fromStdString((folder / "missing.mov").string());
    const QString name = QFileInfo(path).fileName();

    {
        resetRecords();
        auto clip = clipOfDocument();
        const bool answer = clip->setFile(path, true);
        expectOutcome(*clip, c.setFile, answer, "setFile");
        // A refused file must raise exactly one alert, and a good one none.
        if (c.alert) {
            ASSERT_EQ(alerts.alerts().size(), 1u);
            const auto& alert = alerts.alerts().front();
            EXPECT_EQ(alert.style, platform::alerts::AlertStyle::Critical);
            EXPECT_EQ(alert.title, QStringLiteral("File Error"));
            EXPECT_EQ(alert.text, QString::fromLatin1(c.alert).arg(name));
            EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("OK")});
        } else {
            EXPECT_TRUE(alerts.alerts().empty());
        }
        expectProblemLine(c.problemLine, path);

        // Without the dialog the same outcome, and no alert.
        resetRecords();
        // A second clip, because the first already holds the result of its own check. Only the
        // alert may differ between the two.
        auto quiet = clipOfDocument();
        EXPECT_EQ(quiet->setFile(path, false), c.setFile.valid);
        EXPECT_EQ(quiet->invalidReason(), clip->invalidReason());
        EXPECT_TRUE(alerts.alerts().empty());
    }
    {
        resetRecords();
        auto clip = clipOfDocument();
        clip->setPath(path);
        // The second argument repeats isValid(), so here the outcome rests on the clip's state
        // alone.
        expectOutcome(*clip, c.setPath, clip->isValid(), "setPath");
        EXPECT_TRUE(alerts.alerts().empty());
        expectProblemLine(c.problemLine, path);
    }
    {
        auto clip = clipOfDocument();
        clip->setPath(path);
        // A file whose stored date still matches is not reopened (see
        // UnchangedFilesAreNotReopened). Clearing the date makes verifyClip do a full check, and
        // with the thumbnail cleared too, whatever is found afterwards comes from that call.
        clip->setLastFileModificationDate(QDateTime());
        clip->setThumbnail(QImage());
        // Comes after setPath on purpose: setPath tells the document and may log a problem line,
        // and neither should count for verifyClip.
        resetRecords();
        const bool answer = clip->verifyClip();
        expectOutcome(*clip, c.verify, answer, "verifyClip");
        EXPECT_TRUE(alerts.alerts().empty());
        expectProblemLine(c.problemLine, path);
    }
}

// The generator uses the row's name instead of an index, giving names such as
// Movies/ClipVerification.EachVariantRecordsItsOutcome/ProRes.
INSTANTIATE_TEST_SUITE_P(Movies, ClipVerification, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Covers the diagnostic lines, which go to a list apart from the as-run log. The clips here have
// no document, so the check must also work without one.
TEST_F(ClipTest, ReferenceMoviesAreNamedInDiagnosticLines) {
    const QString soundElsewhere = fixture(Movie::ExternalSound);
    newClip()->setPath(soundElsewhere);
    // Looks for the line among others, while the video case below demands that its line is the
    // only one.
    EXPECT_TRUE(diagnostics.contains(
        QStringLiteral("The reference movie %1 is pointing to an audio track that cannot be found ()").arg(soundElsewhere)));
    diagnostics.clear();
    const QString videoElsewhere = fixture(Movie::ExternalVideo);
    newClip()->setPath(videoElsewhere);
    EXPECT_EQ(diagnostics, QStringList{QStringLiteral("Reference movies are currently not supported (%1)").arg(videoElsewhere)});
    diagnostics.clear();
    // verifyClip names the clip first, and a movie that does not open.
    const QString notAMovie = QString::fromStdString((folder / "notes.mov").string());
    // Plain text under a movie's name: the file exists, so the clip fails with reason 1 and not
    // with the 4 of a missing file.
    QFile f(notAMovie);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a movie at all");
    f.close();
    auto clip = newClip();
    clip->setPath(notAMovie);
    EXPECT_EQ(clip->invalidReason(), 1);
    EXPECT_TRUE(clip->isOffline());
    // Drops what setPath reported, so the two lines compared next come from verifyClip alone.
    diagnostics.clear();
    EXPECT_FALSE(clip->verifyClip());
    // The order counts: first the clip's path, then the error. The extra parentheses keep the
    // macro from splitting its argument at the comma inside the braces.
    EXPECT_EQ(diagnostics, (QStringList{notAMovie, QStringLiteral("Error: Could not initialize a Movie instance from the specified URL")}));
    EXPECT_EQ(clip->invalidReason(), 1);
    EXPECT_EQ(clip->thumbnail(), playout::applicationImage(QStringLiteral("Offline")));
}

// The movie itself is good. With the decoder's flags forced to 0 it must fail like an unsupported
// codec: reason 7, one problem line and the usual alert.
TEST_F(ClipTest, AVideoDecoderNotMarkedThreadSafeFailsTheCodecCheck) {
    const QString path = fixture(Movie::H264);
    auto clip = newClip();
    {
        // Lives only to the end of this block. The clip keeps its result, so the checks below can
        // run after the flags are back.
        const ScopedComponentFlags unsafe(pm::kComponentTypeDecompressor, pm::fourcc("avc1"), 0);
        EXPECT_FALSE(clip->setFile(path, true));
    }
    EXPECT_EQ(clip->invalidReason(), 7);
    EXPECT_EQ(logLines, QStringList{QStringLiteral("problem: Unsupported Codec/Audio Format in file: ") + path});
    ASSERT_EQ(alerts.alerts().size(), 1u);
    EXPECT_EQ(alerts.alerts().front().text, QString::fromLatin1(kNotCorrect).arg(QStringLiteral("h264.mov")));
    // The counter-check: the same file passes once the override has ended, so the refusal came
    // from the flags.
    EXPECT_TRUE(newClip()->setFile(path, true));
}

// Unlike the other alerts, this one also appears for setFile without the dialog and for setPath,
// which the loop tries in turn.
TEST_F(ClipTest, FilesOutsideThePathPrefixAreRefusedWithAnAlertEvenWithoutTheDialog) {
    const fs::path media = folder / "Media";
    fs::create_directories(media / "News");
    // A good movie inside the prefix, so that the accepted case at the end differs from the
    // refused one only in where the file lies.
    fs::copy_file(VerifyFixtures::shared().path(Movie::ProRes), media / "News" / "a.mov");
    setPreference("Path Prefix", media.string());
    const QString outside = fixture(Movie::ProRes);
    const QString text = QStringLiteral(
        "The file 'prores.mov' is not located within the currently set path prefix.\n"
        "Please either change the prefix in the preferences or move the file.");
    for (const bool viaSetFile : {true, false}) {
        SCOPED_TRACE(viaSetFile ? "setFile" : "setPath");
        // The alerts pile up in the fixture, so each pass clears them to expect exactly one.
        alerts.clear();
        auto clip = newClip();
        if (viaSetFile) {
            EXPECT_FALSE(clip->setFile(outside, false));
        } else {
            clip->setPath(outside);
        }
        EXPECT_FALSE(clip->isValid());
        EXPECT_EQ(clip->invalidReason(), 4);
        ASSERT_EQ(alerts.alerts().size(), 1u);
        const auto& alert = alerts.alerts().front();
        EXPECT_EQ(alert.style, platform::alerts::AlertStyle::Informational);
        EXPECT_EQ(alert.title, QStringLiteral("File Location Error"));
        EXPECT_EQ(alert.text, text);
        EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("OK")});
    }
    alerts.clear();
    auto inside = newClip();
    EXPECT_TRUE(inside->setFile(QString::fromStdString((media / "News" / "a.mov").string()), false));
    // The stored path is relative to the prefix: with the prefix at Media, Media/News/a.mov is
    // kept as /News/a.mov.
    EXPECT_EQ(inside->storedPath(), QStringLiteral("/News/a.mov"));
    EXPECT_TRUE(alerts.alerts().empty());
}

// A French sound track against the pairs' languages (the table's 0 English, 1 French; -1 any).
TEST_F(ClipTest, LanguagesAreEnforcedAgainstTheAudioPairs) {
    const QString path = fixture(Movie::French);
    // lastPair is the index of the last audio pair in use: -1 for none, 0 for the first alone, 1
    // for both.
    struct Case {
        bool enforce;
        int lastPair;
        std::vector<int> languages;
        bool passes;
    };
    // The third and fourth rows share the languages {0, 1}. With last pair 1 the French second
    // pair accepts the movie. With last pair 0 that entry is not looked at, only English is left,
    // and the movie is refused.
    const Case cases[] = {
        {false, 1, {0, 0}, true},    // not enforced
        {true, 1, {0, 0}, false},    // English on both pairs
        {true, 1, {0, 1}, true},     // the second pair French
        {true, 0, {0, 1}, false},    // only the first pair counts
        {true, 1, {0, -1}, true},    // a pair takes any language
        {true, -1, {-1, -1}, false}, // no pair at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "enforce " << c.enforce << " last pair " << c.lastPair << " languages "
                                          << c.languages[0] << "," << c.languages[1]);
        // All three preferences are set anew for each row, so nothing carries over from the one
        // before.
        setPreference("Enforce Audio Languages", c.enforce);
        setPreference("Audio Pairs", c.lastPair);
        plist::Array languages;
        for (int l : c.languages) languages.emplace_back(l);
        // Pads the list to eight pairs with -1. Those entries would accept any language, so a
        // refusal also shows that pairs beyond the last one are ignored.
        for (int i = 2; i < 8; ++i) languages.emplace_back(-1);
        setPreference("Audio Outputs Languages", languages);

        alerts.clear();
        auto added = newClip();
        EXPECT_EQ(added->setFile(path, true), c.passes);
        // The movie's languages are recorded whether or not it is accepted.
        EXPECT_EQ(added->audioLanguages(), std::vector<int32_t>{1});
        EXPECT_EQ(added->languagesString(), QStringLiteral("FRE"));
        auto loaded = newClip();
        loaded->setPath(path);
        EXPECT_EQ(loaded->isValid(), c.passes);
        auto checked = newClip();
        checked->setPath(path);
        // Without a stored date verifyClip examines the file again and does not take it as
        // unchanged.
        checked->setLastFileModificationDate(QDateTime());
        EXPECT_EQ(checked->verifyClip(), c.passes);
        if (!c.passes) {
            for (const auto& clip : {added, loaded, checked}) EXPECT_EQ(clip->invalidReason(), 3);
            // Both clips are invalid for the same reason, but only setFile also takes the clip
            // offline.
            EXPECT_TRUE(added->isOffline());
            EXPECT_FALSE(loaded->isOffline());
            // Three clips were refused, yet there is one alert, from setFile with its dialog.
            ASSERT_EQ(alerts.alerts().size(), 1u);
            EXPECT_EQ(alerts.alerts().front().text,
                      QStringLiteral("The file 'french.mov' does not have an audio track with an acceptable language. "
                                     "Please check the playback preferences and the movie file."));
        }
    }
}

// A clip loaded from saved settings whose file still has the stored date must rely on those
// settings, out point and thumbnail included, for loading as well as for verifyClip.
TEST_F(ClipTest, UnchangedFilesAreNotReopened) {
    auto original = newClip();
    original->setPath(fixture(Movie::ProRes));
    ASSERT_TRUE(original->isValid());
    plist::Dictionary dict;
    original->saveSettingsToDict(dict);

    // The count covers earlier opens too, so only its change matters.
    const std::uint64_t before = pm::movieOpenCount();
    auto loaded = newClip();
    loaded->loadSettingsFromDict(dict);
    EXPECT_TRUE(loaded->verifyClip());
    EXPECT_EQ(pm::movieOpenCount(), before);
    EXPECT_TRUE(loaded->isValid());
    EXPECT_DOUBLE_EQ(loaded->outPoint(), original->outPoint());
    EXPECT_TRUE(loaded->hasThumbnail());

    // Asked to reopen, the initialising check opens it again.
    loaded->initializeClip(true, true);
    // Asks for more opens, not for a number, since how often one check opens the file is not the
    // point.
    EXPECT_GT(pm::movieOpenCount(), before);
    EXPECT_TRUE(loaded->isValid());
}

// An out point equal to the old file duration moves with the new end, from 0.4 to 0.8. One set
// earlier, at 0.2, stays where it was.
TEST_F(ClipTest, AnOutPointAtTheOldEndFollowsAGrownFile) {
    const fs::path file = folder / "growing.mov";
    fs::copy_file(VerifyFixtures::shared().path(Movie::ProRes), file);
    // A fixed time here and one 100 seconds later below make the change visible in the date,
    // however fast the test runs.
    setFileTime(file, kFixtureTime);
    const QString path = QString::fromStdString(file.string());

    // Its out point is never set by the test: the check puts it at the file's duration, 0.4.
    auto atEnd = newClip();
    atEnd->setPath(path);
    ASSERT_DOUBLE_EQ(atEnd->fileDuration(), 0.4);
    ASSERT_DOUBLE_EQ(atEnd->outPoint(), 0.4);
    plist::Dictionary atEndDict;
    atEnd->saveSettingsToDict(atEndDict);
    auto inside = newClip();
    inside->setPath(path);
    inside->setOutPoint(0.2);
    // Setting the out point is followed by this call so that the saved duration matches it.
    inside->updateDuration();
    plist::Dictionary insideDict;
    inside->saveSettingsToDict(insideDict);
    // Loaded before the file grows, so its later verifyClip has to notice the change itself. The
    // clips loaded afterwards meet the new file during loading.
    auto toVerify = newClip();
    toVerify->loadSettingsFromDict(atEndDict);

    // Without overwrite_existing, copy_file would throw because the target exists.
    fs::copy_file(VerifyFixtures::shared().path(Movie::Longer), file, fs::copy_options::overwrite_existing);
    setFileTime(file, kFixtureTime + 100);

    auto reloaded = newClip();
    reloaded->loadSettingsFromDict(atEndDict);
    EXPECT_DOUBLE_EQ(reloaded->fileDuration(), 0.8);
    EXPECT_DOUBLE_EQ(reloaded->outPoint(), 0.8);
    EXPECT_DOUBLE_EQ(reloaded->duration(), 0.8);
    EXPECT_TRUE(toVerify->verifyClip());
    EXPECT_DOUBLE_EQ(toVerify->outPoint(), 0.8);
    // 0.2 was not the old end of 0.4, so the longer file changes neither the out point nor the
    // duration.
    auto reloadedInside = newClip();
    reloadedInside->loadSettingsFromDict(insideDict);
    EXPECT_DOUBLE_EQ(reloadedInside->outPoint(), 0.2);
    EXPECT_DOUBLE_EQ(reloadedInside->duration(), 0.2);
}

TEST_F(ClipTest, TheSampleRateIsTheSoundDescriptionsOwn) {
    // 96000 does not fit in 16 bits, so a rate cut to that width would come out as 30464. The
    // third movie must report 0.
    for (const auto& [movie, rate] : {std::pair{Movie::ProRes, 48000u}, std::pair{Movie::HighRate, 96000u},
                                      std::pair{Movie::Dv, 0u}}) {
        auto clip = newClip();
        clip->setPath(fixture(movie));
        EXPECT_EQ(clip->sampleRate(), rate) << movieName(movie);
    }
}

// The clip goes through three checks in a row. A track count of 1 at the end shows that each check
// replaces the audio entries and does not add to them.
TEST_F(ClipTest, ElementaryFilesAreTakenAfreshAtEachCheck) {
    const QString path = fixture(Movie::ProRes);
    auto clip = newClip();
    clip->setPath(path);
    clip->initializeClip(true, true);
    clip->setLastFileModificationDate(QDateTime());
    EXPECT_TRUE(clip->verifyClip());
    EXPECT_EQ(clip->elementaryVideoFilePath(), path);
    ASSERT_EQ(clip->elementaryAudioTrackCount(), 1);
    EXPECT_EQ(clip->elementaryAudioFilePathAtIndex(0), path);
    const auto video = clip->elementaryVideoSampleDescriptionAsHandle();
    ASSERT_TRUE(video);
    // In a QuickTime sample description a four-byte size comes first and the codec's type follows,
    // hence the four bytes from offset 4.
    EXPECT_EQ(video->mid(4, 4), QByteArray("apcn"));
}

// ---- thumbnails ----

std::string runText(const std::vector<std::string>& argv) {
    return pmt::runProgram(argv);
}

// Mean absolute difference of two RGB pictures of the same size.
double difference(const std::string& a, const std::string& b) {
    // Pictures that differ in size, or are empty because a program produced no output, give a huge
    // difference instead of reading past the end or dividing by zero.
    EXPECT_EQ(a.size(), b.size());
    if (a.size() != b.size() || a.empty()) return 1e9;
    double sum = 0;
    // char may be signed, where a byte of 200 would read as -56, so each byte passes through
    // uint8_t before the subtraction.
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int(std::uint8_t(a[i])) - int(std::uint8_t(b[i])));
    return sum / static_cast<double>(a.size());
}

// Returns raw RGB bytes, 80 x 60 x 3 = 14400 for a decoded frame, in the same layout as the stored
// picture once that is decoded.
std::string frameAt(const QString& movie, double seconds) {
    return runText({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-ss", std::to_string(seconds), "-i",
                    movie.toStdString(), "-frames:v", "1", "-s", "80x60", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
}

// The stored thumbnail is a TIFF picture that ffprobe reads at 80 x 60, close to the frame the
// ffmpeg command takes at the in point plus half the duration, scaled alike.
TEST_F(ClipTest, ThumbnailsAreStoredAsTiffOfTheFrameHalfwayThroughTheClip) {
    const QString movie = fixture(Movie::H264);  // 10 frames at 25 fps
    auto clip = newClip();
    clip->setPath(movie);
    ASSERT_TRUE(clip->isValid());
    struct Step {
        double in, out, halfway;
    };
    // The first step keeps the clip as checked: in 0, duration 0.4, halfway 0.2. The second has in
    // 0.08 and out 0.4, so the duration is 0.32 and the frame lies at 0.08 + 0.16 = 0.24.
    for (const Step& s : {Step{0, 0, 0.2}, Step{0.08, 0.4, 0.24}}) {
        SCOPED_TRACE(s.halfway);
        // An out of 0 marks the step that leaves the clip untouched.
        if (s.out > 0) {
            clip->setInPoint(s.in);
            clip->setOutPoint(s.out);
            // Must come before updateThumbnail, since the frame's time is reckoned from half the
            // duration.
            clip->updateDuration();
            clip->updateThumbnail();
        }
        plist::Dictionary dict;
        clip->saveSettingsToDict(dict);
        const plist::Value* thumbnail = dict.find("Thumbnail");
        // Checks that the entry exists before asking for its data, and stops the test if either is
        // missing, because the pointer is used below.
        ASSERT_TRUE(thumbnail && thumbnail->ifData());
        const fs::path tiff = folder / "thumbnail.tiff";
        pmt::writeFileBytes(tiff.string(), *thumbnail->ifData());
        EXPECT_EQ(runText({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height", "-of",
                           "csv=p=0", tiff.string()}),
                  "tiff,80,60\n");
        const std::string stored = runText({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-i", tiff.string(),
                                            "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
        const double same = difference(stored, frameAt(movie, s.halfway));
        EXPECT_LT(same, 4.0);
        // One frame lasts 0.04 s at 25 fps, so these are the direct neighbours. Both must be
        // clearly further off than the expected frame, which catches a picture taken one frame
        // early or late.
        EXPECT_GT(difference(stored, frameAt(movie, s.halfway - 0.04)), same + 8.0);
        EXPECT_GT(difference(stored, frameAt(movie, s.halfway + 0.04)), same + 8.0);
    }
}

// The other tests tell Offline, QuestionMark and Poster apart by comparing with these pictures,
// which works only while the two stock pictures differ. An unknown name gives a null image.
TEST(ClipStockPictures, AreDrawnAtTheThumbnailSize) {
    for (const char* name : {"QuestionMark", "Offline"}) {
        const QImage picture = playout::applicationImage(QString::fromLatin1(name));
        EXPECT_EQ(picture.size(), QSize(80, 60)) << name;
    }
    EXPECT_NE(playout::applicationImage(QStringLiteral("QuestionMark")), playout::applicationImage(QStringLiteral("Offline")));
    EXPECT_TRUE(playout::applicationImage(QStringLiteral("Other")).isNull());
}

}  // namespace
}  // namespace cliptest
