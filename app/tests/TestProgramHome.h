#pragma once
// What the program tests share: the playout program's identity and a home of its own for each
// program started in a test (its preferences, caches, data and log folders), removed afterwards.
#include "platform/appbase/ProgramShell.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <functional>
#include <string>

namespace app_test {

constexpr platform::appbase::ProgramIdentity kVideo{"Corvane Video", "com.plenwickmedia.CorvaneVideo3", 3, "0.1.0"};

class TemporaryHome {
public:
    TemporaryHome()
    {
        for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
            qputenv(variable, QFile::encodeName(mFolder.filePath(QString::fromLatin1(variable))));
        qunsetenv("XDG_DOCUMENTS_DIR");
    }
    QString filePath(const QString& name) const { return mFolder.filePath(name); }

private:
    QTemporaryDir mFolder;
};

// Points the home, the XDG folders and the engine's recordings into subfolders of `folder`
// (made here, with a "logs" one beside them), for a program playing out in a test.
inline void usePlayoutFolders(const std::string& folder)
{
    for (const char* sub : {"home", "config", "cache", "data", "recordings", "logs"})
        QDir().mkpath(QString::fromStdString(folder + "/" + sub));
    ::setenv("HOME", (folder + "/home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (folder + "/cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    ::setenv("CORVANE_RECORDING_FOLDER", (folder + "/recordings").c_str(), 1);
}

// Turns the event loop until `done` answers true or `seconds` pass; whether it did.
inline bool runUntil(const std::function<bool()>& done, double seconds)
{
    QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
    while (!deadline.hasExpired()) {
        if (done())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qWait(2);
    }
    return done();
}

} // namespace app_test
