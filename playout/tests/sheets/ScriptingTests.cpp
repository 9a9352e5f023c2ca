// The playlist documents' scripting on a private session bus of the test, called from outside by
// the gdbus command: each command, the clip accessors at and past both ends, wrong types, locked
// clips, the properties stopped and playing, a closed document's object, and a call whose clip
// raises an alert answered while that alert is up.
#include "DocumentFixture.h"

#include <QDBusConnection>
#include <QFileInfo>
#include <QProcess>


#include <cstring>

#include "PlaylistScripting.h"
#include "PrivateSessionBus.h"

using namespace playout;
using namespace documenttest;

namespace {

const QString kService = QStringLiteral("com.example.CorvaneVideoScriptingTest");

using playouttest::privateBus;

struct GdbusResult {
    int status = -1;
    std::string out, err;
};

// Presents every alert as a message box does (its own event loop), and while it is up waits for
// the call in flight to have its answer.
class AnsweredWhileUp : public platform::alerts::Presenter {
public:
    int present(const platform::alerts::Alert& alert) override {
        titles.push_back(alert.title.toStdString());
        if (call != nullptr) {
            answeredWhileUp = playouttest::runEventsUntil([this] { return call->state() == QProcess::NotRunning; }, 10) &&
                              call->exitCode() == 0;
            callError = call->readAllStandardError().toStdString();
        }
        return 0;
    }
    QProcess* call = nullptr;
    bool answeredWhileUp = false;
    std::string callError;
    Strings titles;
};

class Scripting : public DocumentTest {
protected:
    void SetUp() override {
        ASSERT_FALSE(privateBus().address.isEmpty()) << "no private bus daemon";
        DocumentTest::SetUp();
        withVideoDevice();
        scripting = std::make_unique<PlaylistScripting>(
            [this] {
                std::vector<CVideoPlaylistDocument*> out;
                for (auto* d : documents->documents())
                    if (auto* p = qobject_cast<CVideoPlaylistDocument*>(d)) out.push_back(p);
                for (auto* d : extra) out.push_back(d);
                return out;
            },
            [this](const QString& line) { lines.push_back(line.toStdString()); });
        ASSERT_TRUE(scripting->start(kService));
    }
    void TearDown() override {
        scripting.reset();
        DocumentTest::TearDown();
    }
    QStringList callArguments(const QString& path, const QString& method, const QStringList& args) {
        QStringList all = {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), kService,
                           QStringLiteral("--object-path"), path, QStringLiteral("--method"), method};
        return all + args;
    }
    // gdbus from outside, with the event loop running until it has its answer.
    GdbusResult gdbus(const QString& path, const QString& method, const QStringList& args = {}) {
        QProcess p;
        p.start(QStringLiteral("gdbus"), callArguments(path, method, args));
        EXPECT_TRUE(p.waitForStarted(10000));
        playouttest::runEventsUntil([&] { return p.state() == QProcess::NotRunning; }, 20);
        playouttest::runEventsUntil([] { return false; }, 0.05);  // the work after the answer
        return {p.exitCode(), p.readAllStandardOutput().trimmed().toStdString(), p.readAllStandardError().toStdString()};
    }
    std::string playlist(CVideoPlaylistDocument& d) { return scripting->documentPath(&d).toStdString(); }
    GdbusResult playlistCall(CVideoPlaylistDocument& d, const char* member, const QStringList& args = {}) {
        return gdbus(QString::fromStdString(playlist(d)), QStringLiteral("com.plenwickmedia.CorvaneVideo.Playlist.") +
                                                              QString::fromLatin1(member), args);
    }
    std::string property(CVideoPlaylistDocument& d, const char* name) {
        return gdbus(QString::fromStdString(playlist(d)), QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                     {QStringLiteral("com.plenwickmedia.CorvaneVideo.Playlist"), QString::fromLatin1(name)})
            .out;
    }
    // A 2 s movie of the test's folder (made on first use), as a clip dictionary's path.
    QString movie() {
        const QString path = QString::fromStdString(folder + "/clip.mov");
        if (!QFileInfo::exists(path)) {
            QProcess ffmpeg;
            ffmpeg.start(QStringLiteral("ffmpeg"),
                         {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"), QStringLiteral("-y"),
                          QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("testsrc=s=64x48:r=25:d=2"), QStringLiteral("-c:v"), QStringLiteral("rawvideo"),
                          QStringLiteral("-pix_fmt"), QStringLiteral("uyvy422"), QStringLiteral("-tag:v"),
                          QStringLiteral("2vuy"), path});
            EXPECT_TRUE(ffmpeg.waitForFinished(60000));
            EXPECT_EQ(ffmpeg.exitCode(), 0) << ffmpeg.readAllStandardError().toStdString();
        }
        return path;
    }
    // A clip dictionary in the bus's text form: the movie under a display name, and more keys.
    QString clipOf(const char* name, const QString& more = QString()) {
        return QStringLiteral("{'File Name': <'%1'>, 'File Path': <'%2'>%3}")
            .arg(QString::fromLatin1(name), movie(), more.isEmpty() ? QString() : QStringLiteral(", ") + more);
    }
    std::unique_ptr<PlaylistScripting> scripting;
    std::vector<CVideoPlaylistDocument*> extra;  // documents made outside the controller
};

}  // namespace

TEST_F(Scripting, DocumentsAndTheClipAccessorsWithTheirIndexesChecked) {
    CVideoPlaylistDocument& d = open();
    auto clips = fill(d, {10, 20, 30});
    const GdbusResult documentsList = gdbus(QStringLiteral("/"), QStringLiteral("com.plenwickmedia.CorvaneVideo.Application.Documents"));
    EXPECT_EQ(documentsList.out, "([objectpath '" + playlist(d) + "'],)");
    // The committed interfaces describe each object.
    const GdbusResult described = gdbus(QString::fromStdString(playlist(d)), QStringLiteral("org.freedesktop.DBus.Introspectable.Introspect"));
    EXPECT_NE(described.out.find("com.plenwickmedia.CorvaneVideo.Playlist"), std::string::npos) << described.out;
    EXPECT_NE(described.out.find("PlayingClipIndex"), std::string::npos);

    struct Case {
        const char* what;
        const char* member;
        QStringList args;
        bool ok;
        const char* errorPart;
        Strings names;  // the clips after the call
    };
    const Case cases[] = {
        {"get the first", "GetClip", {QStringLiteral("0")}, true, "", {"a", "b", "c"}},
        {"get the last", "GetClip", {QStringLiteral("2")}, true, "", {"a", "b", "c"}},
        {"get before the first", "GetClip", {QStringLiteral("int32 -1")}, false, "InvalidArgs", {"a", "b", "c"}},
        {"get past the last", "GetClip", {QStringLiteral("3")}, false, "InvalidArgs", {"a", "b", "c"}},
        {"a wrong type names its key", "AddClip", {clipOf("d", QStringLiteral("'Volume': <'loud'>"))}, false,
         "Volume", {"a", "b", "c"}},
        // A file that does not exist is named in the error, and nothing is added (an offline
        // clip is the Add Offline Clip sheet's to make); a clip without a file is refused too.
        {"add a missing file", "AddClip", {QStringLiteral("{'File Name': <'m'>, 'File Path': <'/nowhere/gone.mov'>}")},
         false, "no file at /nowhere/gone.mov", {"a", "b", "c"}},
        {"insert a missing file", "InsertClipAt",
         {QStringLiteral("{'File Path': <'/nowhere/gone.mov'>}"), QStringLiteral("0")}, false,
         "com.plenwickmedia.CorvaneVideo.Error.NoFile", {"a", "b", "c"}},
        {"add without a file", "AddClip", {QStringLiteral("{'File Name': <'n'>}")}, false, "File Path", {"a", "b", "c"}},
        {"add at the end", "AddClip", {clipOf("d", QStringLiteral("'Out Point': <1.0>"))}, true, "", {"a", "b", "c", "d"}},
        {"add at the count", "AddClipAt", {clipOf("e"), QStringLiteral("4")}, true, "", {"a", "b", "c", "d", "e"}},
        {"add past the count", "AddClipAt", {clipOf("f"), QStringLiteral("6")}, false, "InvalidArgs",
         {"a", "b", "c", "d", "e"}},
        {"insert at 0", "InsertClipAt", {clipOf("g"), QStringLiteral("0")}, true, "", {"g", "a", "b", "c", "d", "e"}},
        {"replace row 1", "ReplaceClipAt", {clipOf("h"), QStringLiteral("1")}, true, "", {"g", "h", "b", "c", "d", "e"}},
        {"remove the last", "RemoveClipAt", {QStringLiteral("5")}, true, "", {"g", "h", "b", "c", "d"}},
        {"remove past the last", "RemoveClipAt", {QStringLiteral("5")}, false, "InvalidArgs", {"g", "h", "b", "c", "d"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const GdbusResult r = playlistCall(d, k.member, k.args);
        EXPECT_EQ(r.status == 0, k.ok) << r.err;
        if (!k.ok) {
            EXPECT_NE(r.err.find(k.errorPart), std::string::npos) << r.err;
        }
        Strings names;
        for (const CPlaylistItemPtr& c : d.playlistArray()) names.push_back(c->filename().toStdString());
        EXPECT_EQ(names, k.names);
    }
    const GdbusResult first = playlistCall(d, "GetClip", {QStringLiteral("0")});
    EXPECT_NE(first.out.find("'File Name': <'g'>"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("'Volume': <"), std::string::npos) << first.out;
}

// InsertClipAt opens the clip's movie again, as the menu's insert does: a description carried in
// the dictionary (here a file duration that is no longer the file's, with the file's date and a
// thumbnail, so that loading it alone would not reopen the movie) gives way to the file's own;
// its in and out points stay.
TEST_F(Scripting, InsertClipAtInitialisesItsClipFromTheFile) {
    CVideoPlaylistDocument& d = open();
    ASSERT_EQ(playlistCall(d, "AddClip", {clipOf("first")}).status, 0);
    ASSERT_EQ(d.numberOfRowsInTableView(), 1);
    const double real = d.objectAtIndex(0)->fileDuration();
    ASSERT_NEAR(real, 2.0, 0.05);
    ASSERT_TRUE(d.objectAtIndex(0)->hasThumbnail());
    std::string stored = playlistCall(d, "GetClip", {QStringLiteral("0")}).out;
    ASSERT_GT(stored.size(), 3u);
    stored = stored.substr(1, stored.size() - 3);  // "(" ... ",)"
    const std::size_t at = stored.find("'File Duration': <");
    ASSERT_NE(at, std::string::npos) << stored;
    const std::size_t end = stored.find('>', at);
    stored.replace(at, end + 1 - at, "'File Duration': <99.0>");
    for (const auto& [key, value] : {std::pair{"'In Point': <", "0.5"}, {"'Out Point': <", "1.5"}}) {
        const std::size_t k = stored.find(key);
        ASSERT_NE(k, std::string::npos) << stored;
        const std::size_t v = k + std::strlen(key);
        stored.replace(v, stored.find('>', v) - v, value);
    }
    const GdbusResult inserted = playlistCall(d, "InsertClipAt", {QString::fromStdString(stored), QStringLiteral("0")});
    ASSERT_EQ(inserted.status, 0) << inserted.err;
    ASSERT_EQ(d.numberOfRowsInTableView(), 2);
    const CPlaylistItemPtr clip = d.objectAtIndex(0);
    EXPECT_DOUBLE_EQ(clip->fileDuration(), real);
    EXPECT_TRUE(clip->isValid());
    EXPECT_DOUBLE_EQ(clip->inPoint(), 0.5);
    EXPECT_DOUBLE_EQ(clip->outPoint(), 1.5);
}

TEST_F(Scripting, LockedClipsAreNeitherRemovedNorReplaced) {
    CVideoPlaylistDocument& d = open();
    auto clips = fill(d, {10, 20});
    clips[0]->incrementLockedCount();
    for (auto [member, args] : {std::pair{"RemoveClipAt", QStringList{QStringLiteral("0")}},
                                {"ReplaceClipAt", QStringList{QStringLiteral("{'File Name': <'x'>}"), QStringLiteral("0")}}}) {
        SCOPED_TRACE(member);
        const GdbusResult r = playlistCall(d, member, args);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find("com.plenwickmedia.CorvaneVideo.Error.Locked"), std::string::npos) << r.err;
        EXPECT_EQ(d.numberOfRowsInTableView(), 2);
        EXPECT_EQ(d.objectAtIndex(0), clips[0]);
    }
    clips[0]->decrementLockedCount();
}

TEST_F(Scripting, CommandsAndPropertiesStoppedAndPlayingAndTheObjectGoneAfterClose) {
    CVideoPlaylistDocument& d = open();
    auto clips = fill(d, {10, 20});
    EXPECT_EQ(property(d, "IsPlaying"), "(<false>,)");
    EXPECT_EQ(property(d, "PlayingClipIndex"), "(<0>,)");
    EXPECT_EQ(property(d, "ClipCount"), "(<2>,)");
    EXPECT_EQ(property(d, "Name"), "(<'Morning'>,)");
    EXPECT_EQ(playlistCall(d, "StartPlayback").status, 0);
    EXPECT_EQ(d.status(), kDocumentPlaying);
    EXPECT_EQ(d.currentItemIndex(), 0);
    EXPECT_EQ(property(d, "IsPlaying"), "(<true>,)");
    EXPECT_EQ(property(d, "PlayingClipIndex"), "(<1>,)");
    EXPECT_EQ(playlistCall(d, "PausePlayback").status, 0);
    EXPECT_EQ(playlistCall(d, "StopPlayback").status, 0);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "STOPPED because we received an AppleScript command to stop"),
              lines.end());
    // A clip's own start.
    const QString clipPath = scripting->objectSpecifier(&d, clips[1].get());
    EXPECT_EQ(clipPath.toStdString(), playlist(d) + "/clips/" + std::to_string(clips[1]->uniqueIndex()));
    EXPECT_EQ(gdbus(clipPath, QStringLiteral("com.plenwickmedia.CorvaneVideo.Clip.StartPlayback")).status, 0);
    EXPECT_EQ(d.currentItemIndex(), 1);

    const std::string path = playlist(d);
    documents->closeDocument(&d);
    const GdbusResult gone = gdbus(QString::fromStdString(path), QStringLiteral("com.plenwickmedia.CorvaneVideo.Playlist.Update"));
    EXPECT_NE(gone.status, 0);
    EXPECT_NE(gone.err.find("UnknownObject"), std::string::npos) << gone.err;
    EXPECT_TRUE(scripting->objectSpecifier(nullptr, clips[1].get()).isEmpty());
    // A new document has a new number.
    CVideoPlaylistDocument& next = open("Evening");
    EXPECT_NE(playlist(next), path);
}

TEST_F(Scripting, ACallWhoseWorkRaisesAnAlertIsAnsweredWhileTheAlertIsUp) {
    // The bus layer under the playlists' scripting: a command's work (here, one that shows an
    // alert as a clip check does) runs once its answer has gone.
    AnsweredWhileUp presenter;
    QProcess call;
    presenter.call = &call;
    const QString service = QStringLiteral("com.example.CorvaneVideoScriptingAlert");
    scripting.reset();  // the objects' paths are this bus's now
    auto bus = platform::scripting::ScriptingBus::open(
        service,
        [&](const platform::scripting::Call&) {
            return platform::scripting::Reply{{}, {}, {}, [&] {
                                                  platform::alerts::Alert alert;
                                                  alert.title = QStringLiteral("File Location Error");
                                                  presenter.present(alert);
                                              }};
        },
        [](const QString&) { return QString(); }, [](const QString&) {});
    ASSERT_NE(bus, nullptr);
    call.start(QStringLiteral("gdbus"), {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                                         service, QStringLiteral("--object-path"), QStringLiteral("/documents/1"),
                                         QStringLiteral("--method"), QStringLiteral("com.plenwickmedia.CorvaneVideo.Playlist.AddClip"),
                                         QStringLiteral("{'File Path': <'elsewhere.mov'>}")});
    ASSERT_TRUE(call.waitForStarted(10000));
    ASSERT_TRUE(playouttest::runEventsUntil([&] { return !presenter.titles.empty(); }, 20));
    EXPECT_EQ(presenter.titles.front(), "File Location Error");
    EXPECT_TRUE(presenter.answeredWhileUp) << presenter.callError;
}

TEST_F(Scripting, ASecondProgramOnTheNameHasNoScriptingAndSaysSo) {
    PlaylistScripting second([] { return std::vector<CVideoPlaylistDocument*>(); },
                             [this](const QString& line) { lines.push_back(line.toStdString()); });
    // The same connection owns the name: a second server on it is refused its objects.
    EXPECT_FALSE(second.start(kService));
    EXPECT_FALSE(lines.empty());
    QProcess other;
    other.start(QStringLiteral("gdbus"), {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                                          QStringLiteral("org.freedesktop.DBus"), QStringLiteral("--object-path"),
                                          QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("--method"),
                                          QStringLiteral("org.freedesktop.DBus.NameHasOwner"), kService});
    ASSERT_TRUE(other.waitForFinished(10000));
    EXPECT_EQ(other.readAllStandardOutput().trimmed().toStdString(), "(true,)");
}
