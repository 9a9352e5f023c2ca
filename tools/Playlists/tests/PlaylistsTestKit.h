#pragma once
// What the playlist tests share: a folder of their own, the tools program's preferences in a file
// there, short movies made with the ffmpeg command (once, cached in the build tree), playlists
// written by the playout program's own writer, property lists written by Python's plistlib, and
// media stubs dated with touch.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include "CPlaylistItem.h"
#include "PlaylistDocument.h"
#include "PlaylistFile.h"
#include "PlaylistItem.h"
#include "Shell/XMLDateFormatter.h"
#include "Shell/ToolsDefaults.h"
#include "platform/alerts/Alert.h"
#include "platform/defaults/Defaults.h"

namespace playliststest {

namespace pl = platform::plist;

inline QCoreApplication* application() {
    static int argc = 1;
    static char name[] = "tools_playlists_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return app;
}

inline std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a shell command; its exit status (-1 when it did not exit).
inline int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a command printed on its standard output.
inline std::string output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Sets a file's modification time with touch: "@seconds[.fraction]".
inline void touch(const std::string& path, const std::string& when) {
    ASSERT_EQ(run("touch -d " + quote(when) + " " + quote(path)), 0) << path;
}

inline std::int64_t mtimeSeconds(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_mtim.tv_sec) : -1;
}

// A movie of `seconds` seconds (32x32 pixels, 25 frames per second, no sound), made once and
// kept in the build tree for every test process.
inline std::string movie(int seconds) {
    const std::string dir = std::string(CORVANE_TEST_BINARY_DIR) + "/media";
    const std::string path = dir + "/clip-" + std::to_string(seconds) + "s.mov";
    if (::access(path.c_str(), R_OK) == 0) return path;
    ::mkdir(dir.c_str(), 0755);
    const std::string partial = path + "." + std::to_string(::getpid()) + ".mov";
    const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc=size=32x32:rate=25 -t " +
                                std::to_string(seconds) + " -c:v mpeg4 -q:v 10 " + quote(partial);
    if (run(command) != 0) return {};
    std::rename(partial.c_str(), path.c_str());
    return path;
}

// The Python script the property-list fixtures are written with:
//   write <out> <xml|bin> <expression>   the expression's value (datetime, mtime(path) at hand)
//   batch <expression>                   a list of (path, value, binary) written in one run
//   edit <file> <statement>              loads the file as `d`, runs the statement, writes it back
//                                        in the form it had
inline const char* kPlistScript = R"PY(
import datetime, os, plistlib, sys
def mtime(path):
    return datetime.datetime.utcfromtimestamp(int(os.stat(path).st_mtime))
def when(seconds):
    return datetime.datetime.utcfromtimestamp(seconds)
if sys.argv[1] == 'write':
    value = eval(sys.argv[4])
    form = plistlib.FMT_BINARY if sys.argv[3] == 'bin' else plistlib.FMT_XML
    with open(sys.argv[2], 'wb') as f:
        plistlib.dump(value, f, fmt=form, sort_keys=False)
elif sys.argv[1] == 'batch':
    for path, value, binary in eval(sys.argv[2]):
        with open(path, 'wb') as f:
            plistlib.dump(value, f, fmt=plistlib.FMT_BINARY if binary else plistlib.FMT_XML, sort_keys=False)
else:
    raw = open(sys.argv[2], 'rb').read()
    form = plistlib.FMT_BINARY if raw.startswith(b'bplist00') else plistlib.FMT_XML
    d = plistlib.loads(raw)
    exec(sys.argv[3])
    with open(sys.argv[2], 'wb') as f:
        plistlib.dump(d, f, fmt=form, sort_keys=False)
)PY";

class PlaylistsTest : public ::testing::Test {
protected:
    void SetUp() override {
        application();
        const char* tmp = std::getenv("CORVANE_TEST_TMP");
        folder = std::string(tmp != nullptr ? tmp : CORVANE_TEST_BINARY_DIR) + "/playlists-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + std::to_string(::getpid());
        QDir(QString::fromStdString(folder)).removeRecursively();
        QDir().mkpath(QString::fromStdString(folder));
        writeBytes(folder + "/plist.py", kPlistScript);
        tools = std::make_unique<platform::defaults::Defaults>(QStringLiteral("com.example.tools-playlists-tests"),
                                                               QString::fromStdString(folder + "/tools.plist"));
        context.defaults = tools.get();

        playoutDefaults = std::make_unique<platform::defaults::Defaults>(
            QStringLiteral("com.example.playout-writer"), QString::fromStdString(folder + "/playout.plist"));
        pl::Dictionary registered;
        registered.set("Default Should Overlay Logo", true);
        registered.set("Default Clip End Behaviour", 0);
        registered.set("Path Prefix", "");
        registered.set("Logos Folder Path", "");
        playoutDefaults->registerDefaults(registered);
        services = std::make_shared<playout::ClipServices>();
        services->defaults = playoutDefaults.get();
        services->alerts = &alerts;
        services->diagnostic = [](const QString&) {};
    }

    std::string path(const std::string& name) const { return folder + "/" + name; }
    static QString q(const std::string& s) { return QString::fromStdString(s); }

    // A copy of a movie of `seconds` seconds named `name` in the folder, dated `when`.
    std::string media(const std::string& name, int seconds = 1, const std::string& when = "@1600000000.25") {
        const std::string source = movie(seconds);
        EXPECT_FALSE(source.empty()) << "ffmpeg could not make the test movie";
        const std::string target = path(name);
        EXPECT_EQ(run("cp " + quote(source) + " " + quote(target)), 0);
        touch(target, when);
        return target;
    }

    // A clip of the playout program for a movie, checked as the program checks a file it adds.
    playout::CPlaylistItemPtr clip(const std::string& moviePath) {
        playout::CPlaylistItemPtr c = playout::CPlaylistItem::create(services);
        c->setFile(q(moviePath), false);
        return c;
    }

    // The playlist file the playout program saves for these clips (its settings at their
    // defaults), written at `name` in the folder.
    std::string savePlayoutPlaylist(const std::string& name, const std::vector<playout::CPlaylistItemPtr>& clips) {
        pl::Dictionary settings;
        playout::PlaylistSettings().saveToDict(settings);
        QString error;
        const std::optional<QByteArray> data = playout::playlistFileData(settings, clips, &error);
        EXPECT_TRUE(data.has_value()) << error.toStdString();
        const std::string target = path(name);
        if (data) writeBytes(target, data->toStdString());
        return target;
    }

    // A property list written by plistlib from a Python expression.
    std::string plistlib(const std::string& name, const std::string& expression, bool binary = false) {
        const std::string target = path(name);
        EXPECT_EQ(run("python3 " + quote(path("plist.py")) + " write " + quote(target) + " " +
                      (binary ? "bin " : "xml ") + quote(expression)),
                  0)
            << expression;
        return target;
    }

    // Property lists written by plistlib in one run: (file name, expression, binary) each.
    void plistlibBatch(const std::vector<std::tuple<std::string, std::string, bool>>& files) {
        std::string list = "[";
        for (const auto& [name, expression, binary] : files)
            list += "(" + pythonText(path(name)) + ", " + expression + ", " + (binary ? "True" : "False") + "),";
        list += "]";
        EXPECT_EQ(run("python3 " + quote(path("plist.py")) + " batch " + quote(list)), 0);
    }
    static std::string pythonText(const std::string& s) {
        std::string t = "'";
        for (char c : s) t += c == '\'' || c == '\\' ? std::string("\\") + c : std::string(1, c);
        return t + "'";
    }

    // Runs a Python statement over the property list in the file (as `d`) and writes it back.
    void plistlibEdit(const std::string& file, const std::string& statement) {
        EXPECT_EQ(run("python3 " + quote(path("plist.py")) + " edit " + quote(file) + " " + quote(statement)), 0)
            << statement;
    }

    tools::PlaylistDuration duration(const std::string& file) const {
        return tools::PlaylistDocument::durationOfPlaylistAtPath(q(file), context);
    }

    // The clip dictionaries of a property-list playlist, in order.
    std::vector<pl::Dictionary> clipDictionaries(const std::string& file) const {
        std::vector<pl::Dictionary> clips;
        const pl::Value root = pl::readFile(file);
        for (int i = 0;; ++i) {
            const pl::Value* c = root.ifDictionary()->find("Clip " + std::to_string(i));
            if (c == nullptr || c->ifDictionary() == nullptr) break;
            clips.push_back(*c->ifDictionary());
        }
        return clips;
    }

    // The items the playout program's reader makes of a playlist's clips.
    std::vector<tools::PlaylistItem> kiro2Items(const std::string& file) const {
        std::vector<tools::PlaylistItem> items;
        for (const pl::Dictionary& d : clipDictionaries(file))
            items.push_back(tools::PlaylistItem::initWithKiro2Dictionary(&d, context));
        return items;
    }

    void setTools(const char* key, pl::Value value) { tools->set(QString::fromLatin1(key), std::move(value)); }

    std::string folder;
    std::unique_ptr<platform::defaults::Defaults> tools;
    tools::PlaylistReadingContext context;
    std::unique_ptr<platform::defaults::Defaults> playoutDefaults;
    platform::alerts::RecordingPresenter alerts;
    std::shared_ptr<playout::ClipServices> services;
};

}  // namespace playliststest
