// The actions manager over a folder of the test: which files are actions and their names, the
// parameter as the action receives it, failures in the log, and runs that never hold up the caller.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include "CActionsManager.h"
#include "QtTestApplication.h"

namespace {

using namespace std::chrono_literals;

// Gives a test its own directory with an "Actions" folder and a manager over it, whose messages
// collect in `log`. A test writes its files, calls loadActions(), starts an action by name and
// then waits with runUntil() or allEnded(), which process Qt events while they wait. The checks
// afterwards read the files the scripts left behind and the collected messages.
class Actions : public ::testing::Test {
protected:
    void SetUp() override {
        playouttest::application<QCoreApplication>();
        // The directory lies under the variable's folder, or under the build directory when it is
        // not set. Test name and process number keep tests that run side by side apart.
        const char* tmp = std::getenv("CORVANE_TEST_TMP");
        root = QString::fromStdString(std::string(tmp != nullptr ? tmp : CORVANE_TEST_BINARY_DIR) + "/actions-" +
                                      ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                                      std::to_string(::getpid()));
        // A failed run keeps its directory, and a later process may get the same number, so what
        // is left there is cleared first.
        QDir(root).removeRecursively();
        folder = root + "/Actions";
        ASSERT_TRUE(QDir().mkpath(folder));
        manager = std::make_unique<CActionsManager>(folder, [this](const QString& line) { log.push_back(line); });
    }
    void TearDown() override {
        // The manager goes before its files do, and while `log` still exists for a message it may
        // send on its way out. After a failure the directory stays, so that the scripts and their
        // output can be looked at.
        manager.reset();
        if (!HasFailure()) QDir(root).removeRecursively();
    }

    // Writes `bytes` to `path` with `mode` (umask aside).
    static void write(const QString& path, const QByteArray& bytes, mode_t mode) {
        QFile f(path);
        // A failed ASSERT in this helper returns from the helper alone; the calling test goes on
        // with the failure recorded.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        // Closed before the file is run: Linux refuses to execute a file that is still open for
        // writing.
        f.close();
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    }
    // Puts the interpreter line in front of `body`. Tests that need a file without one, or with
    // another interpreter, call write() directly.
    void script(const QString& fileName, const QByteArray& body, mode_t mode = 0755) {
        write(folder + u'/' + fileName, "#!/bin/sh\n" + body, mode);
    }
    // The text "<missing>" tells a file that is not there from an empty one. It also lets tests
    // poll for a script's output: it does not end in a line feed, so a wait for endsWith('\n')
    // goes on until the script has written its line.
    static QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // For pasting a path into a shell script: within single quotes the shell leaves spaces and `$`
    // as they are. The path must have no single quote of its own.
    static QByteArray quoted(const QString& path) { return '\'' + QFile::encodeName(path) + '\''; }

    // Processes events until `done` holds. The condition is checked before the deadline, so one
    // that already holds gives true without an event being handled, and one that comes true in the
    // last round still counts. The deadline is looked at between rounds, so the wait can run
    // slightly over it.
    bool runUntil(const std::function<bool()>& done, std::chrono::duration<double> limit = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    // Also true at once when nothing was started, so tests check the result of
    // executeActionWithName() before they rely on this.
    bool allEnded() { return runUntil([this] { return manager->processes().runningCount() == 0; }); }

    QStringList names() const {
        QStringList out;
        for (const CAppleScriptAction& a : manager->actionsArray()) out << a.name();
        return out;
    }
    // Looks for a part of a message, so a test can name the words that matter without the rest of
    // the line.
    bool logged(const QString& part) const {
        return std::any_of(log.begin(), log.end(), [&](const QString& l) { return l.contains(part); });
    }
    std::string logText() const {
        std::string out;
        for (const QString& l : log) out += l.toStdString() + "\n";
        return out;
    }

    // Whether the process `pid` is gone (or only a zombie waiting for its reaper).
    static bool gone(pid_t pid) {
        // Signal 0 is not delivered; the call just tells whether the process exists.
        if (::kill(pid, 0) != 0) return true;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // The process can vanish between the two checks, and its /proc entry with it.
        if (!stat.open(QIODevice::ReadOnly)) return true;
        const QByteArray s = stat.readAll();
        // The state letter follows the program name, which stands in parentheses and may itself
        // hold spaces or parentheses, hence the search from the end. In "4711 (sleep) Z 1" the
        // last ')' is at 11 and the state at 13.
        const qsizetype close = s.lastIndexOf(')');
        return close > 0 && s.size() > close + 2 && s.at(close + 2) == 'Z';
    }

    QString root, folder;
    std::vector<QString> log;
    // Declared after `log`, so it is destroyed before it even without TearDown(): the callback
    // given to the manager writes to `log`.
    std::unique_ptr<CActionsManager> manager;
};

// Fills the folder with files that are actions and entries that are not, then compares paths,
// names and lookups with a listing the test makes itself.
TEST_F(Actions, OnlyExecutableRegularFilesAreActionsNamedByTheirFileLessItsExtension) {
    script("Station ID.sh", "exit 0\n");
    write(folder + "/Logo.png", QByteArray("\x89PNG\r\n\x1a\n", 8), 0644);
    write(folder + "/.DS_Store", "Bud1", 0644);
    ASSERT_TRUE(QDir().mkpath(folder + "/Subfolder.d"));  // a folder is executable, but no file
    script("Not Executable.sh", "exit 0\n", 0644);
    ASSERT_TRUE(QDir().mkpath(root + "/elsewhere"));
    write(root + "/elsewhere/target.sh", "#!/bin/sh\nexit 0\n", 0755);
    // A relative link is resolved from the folder that holds it, so this one leads to the
    // "elsewhere" folder beside "Actions". It counts as an action under the link's name, not its
    // target's.
    ASSERT_EQ(::symlink("../elsewhere/target.sh", QFile::encodeName(folder + "/Linked.sh").constData()), 0);
    // The target does not exist, so there is no regular file behind this link.
    ASSERT_EQ(::symlink("../elsewhere/none.sh", QFile::encodeName(folder + "/Dangling.sh").constData()), 0);
    // Two files that share the name "a", and one that shows that just the last extension is
    // dropped: "a.b.sh" becomes "a.b". The file ".hidden" below keeps its whole name, since its
    // dot starts the name.
    script("a.sh", "exit 0\n");
    script("a.py", "exit 0\n");
    script("a.b.sh", "exit 0\n");
    script(".hidden", "exit 0\n");

    EXPECT_TRUE(manager->actionsArray().empty()) << "none until the first load";
    manager->loadActions();

    // The file system's own listing order, as readdir gives it.
    QStringList listed;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    ASSERT_NE(dir, nullptr);
    while (dirent* e = ::readdir(dir)) listed << QFile::decodeName(e->d_name);
    ::closedir(dir);
    // The order of readdir is up to the file system, so the expected lists are built by filtering
    // the test's own listing instead of being written out.
    const QStringList actionFiles = {"Station ID.sh", "Linked.sh", "a.sh", "a.py", "a.b.sh", ".hidden"};
    QStringList expectedPaths, expectedNames;
    for (const QString& entry : listed) {
        if (!actionFiles.contains(entry)) continue;
        expectedPaths << folder + u'/' + entry;
        expectedNames << platform::actions::actionName(entry);
    }
    QStringList paths;
    for (const CAppleScriptAction& a : manager->actionsArray()) paths << a.fullPath();
    EXPECT_EQ(paths, expectedPaths);
    EXPECT_EQ(names(), expectedNames);
    // The names above were expected by way of the program's own actionName(), so this comparison
    // with written-out names is what fixes them. Sorting takes the listing order out of it;
    // capitals sort before small letters.
    QStringList sorted = names();
    sorted.sort();
    EXPECT_EQ(sorted, (QStringList{".hidden", "Linked", "Station ID", "a", "a", "a.b"}));

    // Lookups find the first of two names alike.
    const int a = manager->itemIndexOfActionName("a");
    ASSERT_GE(a, 0);
    // Either "a.sh" or "a.py" may be listed first. indexOf() finds the first "a" in the listing,
    // and the lookup must land on that same file.
    EXPECT_EQ(manager->actionsArray()[a].fullPath(), expectedPaths[expectedNames.indexOf("a")]);
    EXPECT_EQ(manager->itemIndexOfActionName("Station ID"), expectedNames.indexOf("Station ID"));
    // A lookup needs the exact name: neither the file name with its extension nor another case
    // matches.
    EXPECT_EQ(manager->itemIndexOfActionName("Station ID.sh"), -1);
    EXPECT_EQ(manager->itemIndexOfActionName("station id"), -1);
    EXPECT_EQ(manager->itemIndexOfActionName("Logo"), -1);
    EXPECT_EQ(manager->itemIndexOfActionName("Not Executable"), -1);
    EXPECT_EQ(manager->actionNameAtIndex(0), expectedNames.value(0));
    EXPECT_EQ(manager->numberOfActions(), 6);
    // One past the last index, and -1 below, give a null string instead of reading outside the
    // list.
    EXPECT_TRUE(manager->actionNameAtIndex(manager->numberOfActions()).isNull());
    EXPECT_TRUE(manager->actionNameAtIndex(-1).isNull());

    // A file added is there after the next load, without a new manager.
    EXPECT_EQ(manager->itemIndexOfActionName("Added Later"), -1);
    script("Added Later.sh", "exit 0\n");
    manager->loadActions();
    EXPECT_GE(manager->itemIndexOfActionName("Added Later"), 0);
    // The six from before and the new one: a second load replaces the list and does not add to it.
    EXPECT_EQ(manager->actionsArray().size(), 7u);
    EXPECT_TRUE(log.empty()) << "files that are no action are skipped without a message:\n" << logText();

    // A folder that is missing gives no actions.
    CActionsManager missing(root + "/no such folder");
    missing.loadActions();
    EXPECT_TRUE(missing.actionsArray().empty());
    EXPECT_EQ(missing.itemIndexOfActionName("a"), -1);
}

// Covers the default folders first, then a manager over three folders, to show which file wins
// when two share a name.
TEST_F(Actions, TheUsersFolderComesFirstThenTheOneBesideTheProgram) {
    // By default: "$XDG_DATA_HOME/Plenwick Media/<program>/Actions", then "Actions" beside the program.
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    // Set for the one call below and put back before the first ASSERT, so that a failure here
    // cannot leave the changed variable to later tests.
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/data"));
    const std::vector<QString> defaults = CActionsManager::defaultActionsFolders();
    // A null value means the variable was not set at all. It is removed again then, since setting
    // it to an empty text would leave it present.
    if (savedDataHome.isNull()) qunsetenv("XDG_DATA_HOME"); else qputenv("XDG_DATA_HOME", savedDataHome);
    ASSERT_EQ(defaults.size(), 2u);
    EXPECT_EQ(defaults[0], root + "/data/Plenwick Media/" + QCoreApplication::applicationName() + "/Actions");
    EXPECT_EQ(defaults[1], QCoreApplication::applicationDirPath() + "/Actions");
    // Both sides are worked out after the variable is restored, so they agree whatever its value
    // is.
    EXPECT_EQ(CActionsManager().actionsFolders(), CActionsManager::defaultActionsFolders());

    // Both folders are listed; a name the user's folder has hides the program folder's.
    const QString user = root + "/user", beside = folder;
    ASSERT_TRUE(QDir().mkpath(user));
    write(user + "/Shared.sh", "#!/bin/sh\nexit 0\n", 0755);
    write(user + "/Mine.sh", "#!/bin/sh\nexit 0\n", 0755);
    script("Shared.sh", "exit 0\n");
    script("Installed.sh", "exit 0\n");
    // The missing folder in the middle must not keep the one after it from being read.
    CActionsManager both({user, QString(root + "/missing"), beside});
    both.loadActions();
    EXPECT_EQ(both.actionsFolder(), user);
    std::map<QString, QString> paths;
    for (const CAppleScriptAction& a : both.actionsArray()) paths[a.name()] = a.fullPath();
    // Two files in each folder, less the hidden one, make three. The size is taken from the list
    // and not from the map, where a second "Shared" would have replaced the first unnoticed.
    EXPECT_EQ(both.actionsArray().size(), 3u);
    EXPECT_EQ(paths["Shared"], user + "/Shared.sh");
    EXPECT_EQ(paths["Mine"], user + "/Mine.sh");
    EXPECT_EQ(paths["Installed"], beside + "/Installed.sh");
    // Fixed is the order between the folders; "Mine" and "Shared" come from the same folder and
    // may stand either way round.
    EXPECT_LT(both.itemIndexOfActionName("Mine"), both.itemIndexOfActionName("Installed"));
    EXPECT_LT(both.itemIndexOfActionName("Shared"), both.itemIndexOfActionName("Installed"));
}

// A playlist's action name is matched against the loaded names, so text that looks like a path
// finds nothing, even where an executable file lies at that path.
TEST_F(Actions, NamesFromPlaylistsOnlyMatchLoadedActionsAndNeverReachAPath) {
    script("Run.sh", "exit 0\n");
    write(root + "/Outside.sh", "#!/bin/sh\ntouch " + quoted(root + "/outside-ran") + "\n", 0755);
    manager->loadActions();
    // The relative and the absolute form both lead to a script that exists and would leave a file
    // if it ran. "Run.sh" is the file name of a loaded action whose name is "Run".
    for (const QString& name : {QStringLiteral("Unknown"), QStringLiteral("../Outside"), root + "/Outside.sh",
                               QStringLiteral("Run.sh"), QString()}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(manager->executeActionWithName(name, "x"));
        EXPECT_EQ(manager->processes().runningCount(), 0) << "nothing runs";
    }
    // Gives queued work a turn before the test checks that nothing ran. An unknown name is
    // answered with false alone and leaves no message in the log.
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFile::exists(root + "/outside-ran"));
    EXPECT_TRUE(log.empty()) << logText();
}

// Runs one script with parameters that a shell, an option parser or a wrong encoding would change,
// and compares the bytes that arrive.
TEST_F(Actions, TheParameterArrivesAsTheOneArgumentByteForByte) {
    const QString out = root + "/argument", count = root + "/count", input = root + "/stdin";
    // printf '%s' adds no line feed, so the ones within the parameter can be compared exactly. The
    // cat ends when standard input does: if that stayed open, the script would hang and allEnded()
    // would run out of time.
    script("Write.sh", "printf '%s' \"$1\" > " + quoted(out) + "\nprintf '%s' \"$#\" > " + quoted(count) +
                           "\ncat > " + quoted(input) + "\necho \"written by $0\"\n");
    manager->loadActions();
    const QString pwned = root + "/pwned";
    // The entries with "touch" would create the file `pwned` if a shell read them. The null string
    // must still arrive as one empty argument, so the count stays 1. The long one ends in a
    // character of two bytes, which makes 4096 + 2 = 4098 bytes in UTF-8.
    const std::vector<QString> parameters = {
        QStringLiteral("; $(id)"),
        "; touch " + pwned + " $(touch " + pwned + ") `touch " + pwned + "` && touch " + pwned,
        QStringLiteral("'single' \"double\" \\back\\slash"),
        QStringLiteral("first line\nsecond line\n"),
        QStringLiteral("-n"),
        QStringLiteral("--help"),
        QString(),
        QStringLiteral("  spaced  out  "),
        QStringLiteral("Grüße, ça va? 日本語 🎬"),
        QString(4096, u'x') + u'\u00e9',
        QStringLiteral("*"),
    };
    for (const QString& parameter : parameters) {
        SCOPED_TRACE(parameter.left(60).toStdString());
        // Without this, a run that wrote nothing could be compared with the output of the one
        // before.
        QFile::remove(out);
        log.clear();
        ASSERT_TRUE(manager->executeActionWithName("Write", parameter));
        ASSERT_TRUE(allEnded()) << "the action never ended";
        EXPECT_EQ(read(out), parameter.toUtf8());
        EXPECT_EQ(read(count), "1");
        EXPECT_EQ(read(input), "") << "standard input is empty";
        // Its output goes to the log with its name.
        EXPECT_TRUE(logged("\"Write\": written by " + folder + "/Write.sh")) << logText();
    }
    EXPECT_FALSE(QFile::exists(pwned)) << "the parameter went through a shell";
}

// The script looks in its own descriptor table for the number it is given and reports whether
// something is open there.
TEST_F(Actions, AnActionGetsNoneOfTheProgramsOpenFiles) {
    const QString out = root + "/fd";
    script("Files.sh", "if [ -e /proc/$$/fd/$1 ]; then echo open; else echo closed; fi > " + quoted(out) + "\n");
    manager->loadActions();
    // A file of the program opened without close-on-exec, on a number the shell leaves alone.
    const int fd = ::open(QFile::encodeName(folder + "/Files.sh").constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // A descriptor made by dup2 does not have close-on-exec set, so 200 would pass into the new
    // program unless the start of the action closes it.
    ASSERT_EQ(::dup2(fd, 200), 200);
    ::close(fd);
    ASSERT_TRUE(manager->executeActionWithName("Files", "200"));
    ASSERT_TRUE(allEnded());
    ::close(200);
    EXPECT_EQ(read(out), "closed\n");
}

// An ignored signal and the mask of blocked ones both survive exec, so an action has them reset
// only if its start does so. The test sets one of each and lets the action report what it finds.
TEST_F(Actions, AnActionStartsWithNoSignalOfTheProgramBlockedOrIgnored) {
    // What the program does with its own signals (a broken pipe ignored, a signal held for a
    // thread that waits on it) is not the action's: a tool the action runs sees them as usual.
    // Not a shell script: the shell clears the mask of blocked signals itself.
    const QString out = root + "/signals";
    // The script copies the two lines it needs out of its own /proc status into the file named by
    // its argument. The exit codes 1 and 2 would show up in the log, which is checked to be empty.
    write(folder + "/Signals.pl",
          "#!/usr/bin/perl\nopen(my $in, '<', '/proc/self/status') or exit 1;\nopen(my $out, '>', $ARGV[0]) or exit 2;\n"
          "print $out grep { /^Sig(Blk|Ign):/ } <$in>;\n",
          0755);
    manager->loadActions();
    struct sigaction ignore {}, saved {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &saved), 0);
    sigset_t held, savedMask;
    sigemptyset(&held);
    sigaddset(&held, SIGUSR1);
    // Blocks the signal for the calling thread, the one that starts the action below.
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &held, &savedMask), 0);
    // The results are kept and asserted after the signal settings are back: an ASSERT here would
    // return from the test and leave them changed for the tests that follow.
    const bool started = manager->executeActionWithName("Signals", out);
    const bool ended = started && allEnded();
    ::pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
    ::sigaction(SIGPIPE, &saved, nullptr);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(log.empty()) << logText();
    // The masks are hexadecimal, bit n-1 standing for signal n.
    std::map<std::string, unsigned long long> masks;
    // simplified() turns the tab after the colon into a space, so a line such as "SigBlk:
    // 0000000000000000" gives two parts. The empty piece after the last line feed gives one and is
    // skipped.
    for (const QByteArray& line : read(out).split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() == 2) masks[parts[0].toStdString()] = parts[1].toULongLong(nullptr, 16);
    }
    ASSERT_EQ(masks.size(), 2u) << read(out).toStdString();
    EXPECT_EQ(masks["SigBlk:"], 0u);
    // SIGPIPE is 13 on Linux, so its bit is 1 << 12, or 0x1000. Just this bit is checked, whereas
    // the blocked mask above must be zero as a whole.
    EXPECT_EQ(masks["SigIgn:"] & (1ull << (SIGPIPE - 1)), 0u) << "a broken pipe would go unnoticed";
}

// The call's answer says that the name was found, not that the run went well. A failure, even one
// to start at all, comes later as a message.
TEST_F(Actions, FailuresAreLoggedWithTheActionsNameAndTheCallStillAnswersYes) {
    struct Case {
        const char* name;
        QByteArray file;
        const char* logged;
    };
    // A shell would run the file without an interpreter line as a script, but executing it
    // directly fails. The literal with "\x7f" is split because the E after it would be read as a
    // further hex digit; its length is 1 + 11 = 12. The name with %1 and %2 must come through the
    // building of the message unchanged.
    const std::vector<Case> cases = {
        {"Exit Three", "#!/bin/sh\necho about to fail\nexit 3\n", "Action \"Exit Three\" exited with status 3"},
        {"Signal", "#!/bin/sh\nkill -TERM $$\nsleep 5\n", "Action \"Signal\" was ended by signal 15"},
        {"No Interpreter", "echo there is no interpreter line\n", "Action \"No Interpreter\" could not be started"},
        {"Binary", QByteArray("\x7f" "ELF garbage", 12), "Action \"Binary\" could not be started"},
        {"Named %1 %2", "#!/bin/sh\nexit 4\n", "Action \"Named %1 %2\" exited with status 4"},
    };
    for (const Case& c : cases) write(folder + u'/' + c.name + ".sh", c.file, 0755);
    script("Fine.sh", "exit 0\n");
    manager->loadActions();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        EXPECT_TRUE(manager->executeActionWithName(c.name, "x"));
        // A run that could not be started must leave the count as well, or this wait would time
        // out.
        ASSERT_TRUE(allEnded());
        EXPECT_TRUE(logged(c.logged)) << logText();
    }
    // The output before the failure is logged too, and a run that succeeds logs nothing.
    log.clear();
    ASSERT_TRUE(manager->executeActionWithName("Exit Three", "x"));
    ASSERT_TRUE(allEnded());
    EXPECT_TRUE(logged("Action \"Exit Three\": about to fail")) << logText();
    log.clear();
    ASSERT_TRUE(manager->executeActionWithName("Fine", "x"));
    ASSERT_TRUE(allEnded());
    EXPECT_TRUE(log.empty()) << logText();
}

// The script blocks for as long as the test likes, which shows that starting an action returns at
// once and that timers go on meanwhile.
TEST_F(Actions, AnActionWaitingOnAFifoHoldsUpNeitherTheCallNorTheEventLoop) {
    const QString fifo = root + "/fifo";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening the FIFO to write blocks until the test opens it to read.
    script("Wait.sh", "printf 'released' > " + quoted(fifo) + "\n");
    manager->loadActions();
    int ended = 0;
    QObject::connect(&manager->processes(), &platform::actions::ActionProcesses::runEnded, [&] { ++ended; });

    int ticks = 0;
    QTimer timer;
    timer.setInterval(40);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    ASSERT_TRUE(manager->executeActionWithName("Wait", ""));
    EXPECT_EQ(manager->processes().runningCount(), 1);
    EXPECT_EQ(ended, 0);
    // The timer keeps firing while the action waits.
    ASSERT_TRUE(runUntil([&] { return ticks >= 10; }));
    EXPECT_EQ(ended, 0) << "the action went on without its FIFO being read";
    EXPECT_EQ(manager->processes().runningCount(), 1);

    // Without O_NONBLOCK this open could itself wait for a writer. It returns at once and lets the
    // script's blocked open go through.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    QByteArray got;
    // Until the script writes, read() gives 0 or -1, and both just mean another round. The bytes
    // are gathered because they may come in pieces. The reader is closed after the whole text is
    // in, so the script does not write to a pipe without a reader.
    ASSERT_TRUE(runUntil([&] {
        char buffer[64];
        const ssize_t n = ::read(reader, buffer, sizeof buffer);
        if (n > 0) got.append(buffer, n);
        return got == "released";
    }));
    ::close(reader);
    ASSERT_TRUE(runUntil([&] { return ended == 1; }));
    EXPECT_TRUE(log.empty()) << logText();
}

// The script starts a child and then loops for good, so the time limit alone can end it. The test
// notes both process numbers first, to check afterwards that both are gone.
TEST_F(Actions, AtItsTimeLimitAnActionIsEndedWithTheProcessesItStarted) {
    const QString childPid = root + "/child", selfPid = root + "/self";
    script("Endless.sh", "echo $$ > " + quoted(selfPid) + "\nsleep 1000 &\necho $! > " + quoted(childPid) +
                             "\nwhile :; do sleep 1; done\n");
    manager->loadActions();
    // Set before the action starts. The message below gives the same limit in seconds, as 1.5 s.
    manager->setTimeLimit(1500ms);
    bool ended = false;
    QObject::connect(&manager->processes(), &platform::actions::ActionProcesses::runEnded, [&] { ended = true; });
    ASSERT_TRUE(manager->executeActionWithName("Endless", ""));
    // The line feed shows that the number is written out in full; the file exists, still empty, a
    // moment before. The script writes its own number first, so that one is complete too.
    ASSERT_TRUE(runUntil([&] { return read(childPid).endsWith('\n'); })) << "the action did not start its child";
    const pid_t child = read(childPid).trimmed().toInt(), self = read(selfPid).trimmed().toInt();
    ASSERT_GT(child, 0);
    ASSERT_GT(self, 0);
    // The child stays in the group of the shell, whose number is that of the group, so one signal
    // to the group reaches both.
    EXPECT_EQ(::getpgid(child), self) << "the action runs in a process group of its own";
    EXPECT_FALSE(ended);

    ASSERT_TRUE(runUntil([&] { return ended; }, 60s)) << "the action was never ended";
    EXPECT_TRUE(logged("Action \"Endless\" still running after 1.5 s")) << logText();
    // The child lost its parent and is reaped by another process, which may take a moment, hence
    // the wait. The action itself is checked at once, as its end has been reported.
    EXPECT_TRUE(runUntil([&] { return gone(child); })) << "its child lives on";
    EXPECT_TRUE(gone(self));
    EXPECT_EQ(manager->processes().runningCount(), 0);
}

TEST_F(Actions, AnActionThatLeavesAJobBehindEndsWhenItExits) {
    // The job keeps the action's output open; the run is over when the action itself exits, so
    // neither the time limit nor the manager's end reaches the job.
    const QString childPid = root + "/child";
    script("Detach.sh", "sleep 1000 &\necho $! > " + quoted(childPid) + "\necho started its job\n");
    manager->loadActions();
    // Far longer than the 30 s the test waits, so the run below cannot have ended through the
    // limit.
    manager->setTimeLimit(600s);
    bool ended = false;
    QObject::connect(&manager->processes(), &platform::actions::ActionProcesses::runEnded, [&] { ended = true; });
    ASSERT_TRUE(manager->executeActionWithName("Detach", ""));
    ASSERT_TRUE(runUntil([&] { return read(childPid).endsWith('\n'); })) << "the action did not start its job";
    const pid_t child = read(childPid).trimmed().toInt();
    ASSERT_GT(child, 0);
    // Used as a guard, not for memory: the deleter kills the job when the test is left, also
    // through a failed ASSERT, so no sleep of 1000 s stays behind.
    const std::unique_ptr<const pid_t, void (*)(const pid_t*)> endJob(&child, [](const pid_t* p) { ::kill(*p, SIGKILL); });
    ASSERT_TRUE(runUntil([&] { return ended; })) << "the run waited for the job";
    EXPECT_EQ(manager->processes().runningCount(), 0);
    // The job still holds the output open, so its end is not seen, yet what the action wrote
    // before it exited is in the log, once and with nothing else.
    EXPECT_EQ(log, (std::vector<QString>{"Action \"Detach\": started its job"})) << logText();
    manager.reset();
    EXPECT_FALSE(gone(child)) << "a job of an action that had ended was killed";
}

// The `wait` keeps the script running as long as its child, so the run is still on when the
// manager is destroyed. The child, not just the script, must then end.
TEST_F(Actions, ActionsStillRunningWhenTheManagerGoesAreEnded) {
    const QString childPid = root + "/child";
    script("Endless.sh", "sleep 1000 &\necho $! > " + quoted(childPid) + "\nwait\n");
    manager->loadActions();
    ASSERT_TRUE(manager->executeActionWithName("Endless", ""));
    ASSERT_TRUE(runUntil([&] { return read(childPid).endsWith('\n'); }));
    const pid_t child = read(childPid).trimmed().toInt();
    ASSERT_GT(child, 0);
    manager.reset();
    EXPECT_TRUE(runUntil([&] { return gone(child); }));
}

}  // namespace
