#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSize>
#include <QTimer>
#include <QThread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/defaults/Defaults.h"
#include "platform/plist/Value.h"

using platform::defaults::Defaults;
namespace plist = platform::plist;
namespace fs = std::filesystem;

namespace {

fs::path tempDir() {
    const char* env = std::getenv("CORVANE_TEST_TMP");
    fs::path dir = env ? fs::path(env) : fs::temp_directory_path() / "platform_defaults_tests";
    dir /= ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the event loop until `done` holds or ten seconds have passed.
template <typename Predicate>
bool processEventsUntil(Predicate done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 10000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

std::vector<std::string> gMessages;
void recordMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
    gMessages.push_back(text.toStdString());
}

class DefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = tempDir();
        // Every file of these tests lives in the test's own folder, never the user's.
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        static int argc = 1;
        static char name[] = "platform_defaults_tests";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
        gMessages.clear();
        previousHandler = qInstallMessageHandler(recordMessage);
    }
    void TearDown() override {
        qInstallMessageHandler(previousHandler);
        app.reset();
    }
    QString path(const char* name) const { return QString::fromStdString((dir / name).string()); }

    static plist::Dictionary registration() {
        plist::Dictionary d;
        d.set("Audio Output", "Blackmagic Audio");
        d.set("Time Code Offset", -13);
        d.set("Generate Logs", false);
        d.set("VideoBuffer", 10.0);
        d.set("Audio Outputs Languages", plist::Array{-1, -1});
        return d;
    }

    fs::path dir;
    std::unique_ptr<QCoreApplication> app;
    QtMessageHandler previousHandler = nullptr;
};

// The file of an identifier sits under XDG_CONFIG_HOME; an identifier that would leave that
// folder is refused.
TEST_F(DefaultsTest, FileLivesUnderTheConfigFolder) {
    EXPECT_EQ(Defaults::filePathFor("com.plenwickmedia.CorvaneVideo3").toStdString(),
              (dir / "config" / "Plenwick Media" / "com.plenwickmedia.CorvaneVideo3.plist").string());
    for (const char* bad : {"", ".", "..", "../x", "a/b"}) EXPECT_THROW(Defaults::filePathFor(bad), std::invalid_argument) << bad;
    {
        Defaults d("com.plenwickmedia.Test");
        d.set("k", 1);
    }
    EXPECT_TRUE(fs::exists(dir / "config" / "Plenwick Media" / "com.plenwickmedia.Test.plist"));
}

// A key reads from the user's value first, then the registered one; removing the user's value
// falls back; both domains survive a restart as they should (only the user's value is stored).
TEST_F(DefaultsTest, PersistentOverRegisteredAndRemoveFallsBack) {
    const QString file = path("prefs.plist");
    {
        Defaults d("com.plenwickmedia.Test", file);
        d.registerDefaults(registration());
        EXPECT_EQ(d.string("Audio Output"), "Blackmagic Audio");
        EXPECT_EQ(d.integer("Time Code Offset"), -13);
        d.set("Audio Output", "Built-in Output");
        d.set("Time Code Offset", 2);
        d.set("Only Mine", "x");
        EXPECT_EQ(d.string("Audio Output"), "Built-in Output");
        EXPECT_EQ(d.integer("Time Code Offset"), 2);
        d.remove("Time Code Offset");
        EXPECT_EQ(d.integer("Time Code Offset"), -13);
        d.remove("Only Mine");
        EXPECT_FALSE(d.contains("Only Mine"));
        EXPECT_FALSE(d.value("Only Mine").isValid());
        EXPECT_TRUE(d.synchronize());
    }
    const plist::Value stored = plist::readFile(file.toStdString());
    ASSERT_TRUE(stored.ifDictionary());
    EXPECT_EQ(stored.ifDictionary()->keys(), std::vector<std::string>{"Audio Output"});

    Defaults again("com.plenwickmedia.Test", file);
    EXPECT_EQ(again.string("Audio Output"), "Built-in Output");
    EXPECT_FALSE(again.contains("Time Code Offset"));  // not registered in this run
    again.registerDefaults(registration());
    EXPECT_EQ(again.integer("Time Code Offset"), -13);
    const plist::Dictionary merged = again.snapshot();
    EXPECT_EQ(merged.keyAt(0), "Audio Output");
    EXPECT_TRUE(merged.at("Audio Output") == plist::Value("Built-in Output"));
}

// The getters coerce; value() and type() give the stored type, so that a caller can refuse a
// value of the wrong kind.
TEST_F(DefaultsTest, GettersCoerceAndTypeIsKept) {
    Defaults d("com.plenwickmedia.Test", path("prefs.plist"));
    d.registerDefaults(registration());
    d.set("bool as int", 1);
    d.set("int as bool", true);
    d.set("real", 2.75);
    d.set("text number", "12");
    d.set("Audio Output", 5);  // a number where a string belongs
    EXPECT_TRUE(d.boolean("bool as int"));
    EXPECT_EQ(d.integer("int as bool"), 1);
    EXPECT_EQ(d.integer("real"), 2);
    EXPECT_DOUBLE_EQ(d.real("Time Code Offset"), -13.0);
    EXPECT_EQ(d.integer("text number"), 12);
    EXPECT_EQ(d.string("real"), "2.75");
    EXPECT_FALSE(d.boolean("absent"));
    EXPECT_EQ(d.integer("absent"), 0);
    EXPECT_TRUE(d.string("absent").isEmpty());

    EXPECT_EQ(d.type("Audio Output"), plist::Type::integer);
    EXPECT_EQ(d.value("Audio Output").typeId(), QMetaType::LongLong);
    EXPECT_EQ(d.type("int as bool"), plist::Type::boolean);
    EXPECT_EQ(d.value("int as bool").typeId(), QMetaType::Bool);
    EXPECT_EQ(d.type("VideoBuffer"), plist::Type::real);
    d.remove("Audio Output");
    EXPECT_EQ(d.value("Audio Output").typeId(), QMetaType::QString);
    EXPECT_EQ(d.array("Audio Outputs Languages").size(), 2u);
    EXPECT_TRUE(d.array("VideoBuffer").empty());

    EXPECT_TRUE(d.setValue("list", QVariantList{1, "a"}));
    EXPECT_TRUE(*d.object("list") == plist::Value(plist::Array{1, "a"}));
    EXPECT_FALSE(d.setValue("bad", QVariant::fromValue(QSize(1, 2))));
    EXPECT_FALSE(d.contains("bad"));
    // A value the file cannot hold is refused, so that it cannot keep the others from being saved.
    EXPECT_FALSE(d.set("bad", plist::Array{std::string("a\0b", 3)}));
    EXPECT_FALSE(d.set("Time Code Offset", plist::Date{plist::latestDate().secondsSince1970 + 1}));
    EXPECT_FALSE(d.contains("bad"));
    EXPECT_DOUBLE_EQ(d.real("Time Code Offset"), -13.0);
    EXPECT_TRUE(d.synchronize());
    EXPECT_TRUE(plist::readFile(path("prefs.plist").toStdString()).ifDictionary()->contains("list"));
}

// An observer is called on the main thread once for each change of its key's value, and for no
// other key; a write of the same value, a change elsewhere, a removed observer and an observer
// whose owner is gone are not called.
TEST_F(DefaultsTest, ObserverCalledOncePerChangeOfItsKeyOnly) {
    Defaults d("com.plenwickmedia.Test", path("prefs.plist"));
    int offsetCalls = 0, outputCalls = 0, goneCalls = 0, removedCalls = 0;
    std::vector<QStringList> announced;
    QObject::connect(&d, &Defaults::changed, [&](const QStringList& keys) { announced.push_back(keys); });
    d.registerDefaults(registration());
    d.observe("Time Code Offset", nullptr, [&] {
        EXPECT_EQ(QThread::currentThread(), app->thread());
        ++offsetCalls;
    });
    d.observe("Audio Output", nullptr, [&] { ++outputCalls; });
    auto owner = std::make_unique<QObject>();
    d.observe("Time Code Offset", owner.get(), [&] { ++goneCalls; });
    const auto removed = d.observe("Time Code Offset", nullptr, [&] { ++removedCalls; });
    d.removeObserver(removed);
    owner.reset();

    d.set("Time Code Offset", 4);
    EXPECT_EQ(offsetCalls, 1);
    d.set("Time Code Offset", 4);            // same value: no change
    d.set("Time Code Offset", plist::Value(4));
    EXPECT_EQ(offsetCalls, 1);
    d.set("Audio Output", "Blackmagic Audio");  // stored, but reads as it did
    EXPECT_EQ(outputCalls, 0);
    d.set("Audio Output", "Other");
    EXPECT_EQ(outputCalls, 1);
    d.remove("Time Code Offset");             // back to -13: a change
    EXPECT_EQ(offsetCalls, 2);
    d.remove("Time Code Offset");             // nothing to remove
    EXPECT_EQ(offsetCalls, 2);
    plist::Dictionary more;
    more.set("Time Code Offset", -12);
    more.set("New Key", true);
    d.registerDefaults(more);                 // the registered value changes what it reads as
    EXPECT_EQ(offsetCalls, 3);

    // A change from another thread reaches the observer on the main thread, once.
    std::thread worker([&] { d.set("Time Code Offset", 99); });
    worker.join();
    EXPECT_TRUE(processEventsUntil([&] { return offsetCalls == 4; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(offsetCalls, 4);
    EXPECT_EQ(outputCalls, 1);
    EXPECT_EQ(goneCalls, 0);
    EXPECT_EQ(removedCalls, 0);

    // The signal came once per change, naming the keys that changed.
    ASSERT_EQ(announced.size(), 6u);
    EXPECT_EQ(announced[0], QStringList{"Audio Output"} << "Time Code Offset" << "Generate Logs" << "VideoBuffer"
                                                     << "Audio Outputs Languages");
    EXPECT_EQ(announced[4], (QStringList{"Time Code Offset", "New Key"}));
    EXPECT_EQ(announced[5], QStringList{"Time Code Offset"});
}

// An observer may read and write preferences from inside its call.
TEST_F(DefaultsTest, ObserverMayWriteFromItsCall) {
    Defaults d("com.plenwickmedia.Test", path("prefs.plist"));
    int calls = 0;
    d.observe("a", nullptr, [&] {
        ++calls;
        d.set("b", d.integer("a") * 2);
    });
    d.set("a", 21);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(d.integer("b"), 42);
}

// Readers on several threads see whole values while two threads write; run under TSan.
TEST_F(DefaultsTest, ReadsOnThreadsDuringWrites) {
    Defaults d("com.plenwickmedia.Test", path("prefs.plist"));
    d.setWriteDelay(1);
    d.registerDefaults(registration());
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&] {
            while (!stop.load()) {
                const plist::Array pair = d.array("pair");
                if (!pair.empty() && (pair.size() != 2 || !(pair[0] == pair[1]))) ++torn;
                const QVariant v = d.value("Audio Output");
                if (v.typeId() != QMetaType::QString) ++torn;
                (void)d.integer("counter");
                (void)d.boolean("Generate Logs");
                ++reads;
            }
        });
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            d.set("pair", plist::Array{i, i});
            if (i % 3 == 0) d.remove("pair");
        }
    });
    for (int i = 0; i < 2000; ++i) {
        d.set("counter", i);
        if (i % 100 == 0) {
            d.synchronize();
            QCoreApplication::processEvents();
        }
    }
    writer.join();
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_TRUE(d.synchronize());
    const plist::Value stored = plist::readFile(path("prefs.plist").toStdString());
    EXPECT_EQ(stored.ifDictionary()->at("counter").toInteger(), 1999);
}

// A change is written by itself a short while later, synchronize() writes at once, and the
// object writes what is pending when it goes.
TEST_F(DefaultsTest, WrittenSoonAfterAChangeAtOnceAndAtTheEnd) {
    const fs::path file = dir / "prefs.plist";
    auto stored = [&](const char* key) -> std::optional<std::int64_t> {
        if (!fs::exists(file)) return std::nullopt;
        const plist::Value v = plist::readFile(file.string());
        const plist::Value* item = v.ifDictionary() ? v.ifDictionary()->find(key) : nullptr;
        if (!item) return std::nullopt;
        return item->toInteger();
    };
    {
        Defaults d("com.plenwickmedia.Test", QString::fromStdString(file.string()));
        d.setWriteDelay(20);
        d.set("soon", 1);
        EXPECT_TRUE(processEventsUntil([&] { return stored("soon") == 1; }));
        d.set("now", 2);
        EXPECT_TRUE(d.synchronize());
        EXPECT_EQ(stored("now"), 2);
        d.setWriteDelay(60 * 60 * 1000);
        d.set("at the end", 3);
        EXPECT_EQ(stored("at the end"), std::nullopt);
    }
    EXPECT_EQ(stored("at the end"), 3);
    EXPECT_EQ((fs::status(file).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
    // Nothing but the file is left in the folder.
    int entries = 0;
    for (const auto& e : fs::directory_iterator(dir)) entries += e.path().filename() != "config";
    EXPECT_EQ(entries, 1);
}

// A write that fails answers false, leaves no scratch file and keeps the change pending: once the
// obstacle is gone the next synchronize() writes it.
TEST_F(DefaultsTest, AFailedWriteIsReportedAndWrittenOnceItCanBe) {
    struct Case {
        const char* what;
        fs::path file;                       // where the preferences are written
        std::function<void()> block, clear;  // puts the obstacle in place, takes it away
    };
    const fs::path inPlace = dir / "in place" / "prefs.plist";
    const fs::path underFile = dir / "under a file" / "prefs.plist";
    const std::vector<Case> cases = {
        {"a folder that is not empty where the file goes", inPlace,
         [&] { fs::create_directories(inPlace / "inside"); }, [&] { fs::remove_all(inPlace); }},
        {"a file where its folder goes", underFile,
         [&] { std::ofstream(underFile.parent_path()) << "x"; }, [&] { fs::remove(underFile.parent_path()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(c.file.parent_path().parent_path());
        Defaults d("com.plenwickmedia.Test", QString::fromStdString(c.file.string()));
        d.setWriteDelay(60 * 60 * 1000);
        c.block();
        d.set("kept", 7);
        EXPECT_FALSE(d.synchronize());
        EXPECT_FALSE(d.synchronize()) << "still pending";
        for (const auto& e : fs::recursive_directory_iterator(c.file.parent_path().parent_path()))
            EXPECT_EQ(e.path().filename().string().rfind(".prefs.plist", 0), std::string::npos) << e.path();
        c.clear();
        EXPECT_TRUE(d.synchronize());
        ASSERT_TRUE(fs::is_regular_file(c.file));
        EXPECT_EQ(plist::readFile(c.file.string()).ifDictionary()->at("kept").toInteger(), 7);
    }
}

// A writer killed at any point leaves the old file or a new one, whole.
TEST_F(DefaultsTest, WriterKilledMidWriteLeavesAWholeFile) {
    const QString file = path("prefs.plist");
    {
        Defaults d("com.plenwickmedia.Test", file);
        d.set("payload", std::string(100000, 'a'));
        d.set("round", -1);
        ASSERT_TRUE(d.synchronize());
    }
    app.reset();  // the children start from a process without an application object
    for (int attempt = 0; attempt < 12; ++attempt) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Defaults d("com.plenwickmedia.Test", file);
            for (int round = 0;; ++round) {
                // Large enough that a write takes several system calls.
                d.set("payload", std::string(100000 + round % 7 * 10000, static_cast<char>('b' + round % 20)));
                d.set("round", round);
                d.synchronize();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + attempt * 7));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

        plist::Value stored;
        ASSERT_NO_THROW(stored = plist::readFile(file.toStdString())) << "attempt " << attempt;
        const plist::Dictionary& d = *stored.ifDictionary();
        const std::string& payload = *d.at("payload").ifString();
        const std::int64_t round = d.at("round").toInteger();
        if (round < 0) {
            EXPECT_EQ(payload, std::string(100000, 'a'));
        } else {
            EXPECT_EQ(payload, std::string(100000 + round % 7 * 10000, static_cast<char>('b' + round % 20)))
                << "attempt " << attempt << " round " << round;
        }
    }
}

// A damaged file is moved aside under a dated name, named in one diagnostic line, and the
// registered values apply; the next write makes a good file again.
TEST_F(DefaultsTest, DamagedFileIsMovedAside) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"garbage", "this is not a property list"},
        {"cut", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Audio Output</key><string>x"},
        {"not a dictionary", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / c.name;
        fs::create_directories(folder);
        const fs::path file = folder / "prefs.plist";
        std::ofstream(file, std::ios::binary) << c.bytes;
        gMessages.clear();
        {
            Defaults d("com.plenwickmedia.Test", QString::fromStdString(file.string()));
            d.registerDefaults(registration());
            EXPECT_EQ(d.string("Audio Output"), "Blackmagic Audio");
            EXPECT_FALSE(fs::exists(file));
            std::vector<fs::path> aside;
            for (const auto& e : fs::directory_iterator(folder))
                if (e.path().filename().string().starts_with("prefs.plist.damaged-")) aside.push_back(e.path());
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_EQ(readText(aside[0]), c.bytes);
            ASSERT_EQ(gMessages.size(), 1u);
            EXPECT_NE(gMessages[0].find(file.string()), std::string::npos) << gMessages[0];
            EXPECT_NE(gMessages[0].find(aside[0].string()), std::string::npos) << gMessages[0];
            EXPECT_EQ(gMessages[0].find('\n'), std::string::npos);
            d.set("Audio Output", "Other");
        }
        Defaults again("com.plenwickmedia.Test", QString::fromStdString(file.string()));
        EXPECT_EQ(again.string("Audio Output"), "Other");
    }
}

// The process-wide instance is bound once to one identifier.
TEST_F(DefaultsTest, StandardInstanceIsBoundOnce) {
    EXPECT_FALSE(Defaults::hasStandard());
    EXPECT_THROW(Defaults::standard(), std::logic_error);
    Defaults& d = Defaults::bindStandard("com.plenwickmedia.Test");
    EXPECT_EQ(&Defaults::standard(), &d);
    EXPECT_EQ(&Defaults::bindStandard("com.plenwickmedia.Test"), &d);
    EXPECT_THROW(Defaults::bindStandard("com.plenwickmedia.Other"), std::logic_error);
    d.set("k", 5);
    QTimer::singleShot(0, app.get(), &QCoreApplication::quit);
    app->exec();  // leaving the event loop announces the quit
    const plist::Value stored = plist::readFile(Defaults::filePathFor("com.plenwickmedia.Test").toStdString());
    EXPECT_EQ(stored.ifDictionary()->at("k").toInteger(), 5);
}

}  // namespace
