// corvane-tools as the desktop starts it, on the offscreen platform in a home of its own: it puts
// up its window, ends with status 0 when asked to, and keeps to its own preferences file; and what
// it is linked from: no part of the playout engine.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

TEST(ToolsProgram, StartsShowsItsWindowAndQuitsCleanly)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        environment.insert(QString::fromLatin1(xdg), home.filePath(QString::fromLatin1(xdg)));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-session-bus")));

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProgram(QStringLiteral(CORVANE_TOOLS));
    program.start();
    ASSERT_TRUE(program.waitForStarted(30000)) << program.errorString().toStdString();

    QByteArray log;
    QElapsedTimer waited;
    waited.start();
    while (!log.contains("main window open") && program.state() == QProcess::Running && waited.elapsed() < 60000) {
        program.waitForReadyRead(1000);
        log += program.readAllStandardError();
    }
    ASSERT_TRUE(log.contains("main window open")) << log.toStdString();

    program.terminate();  // SIGTERM, as the session's end sends it
    ASSERT_TRUE(program.waitForFinished(60000)) << log.toStdString();
    log += program.readAllStandardError();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << log.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << log.toStdString();

    // Nothing of the playout program's preferences is touched.
    const QDir preferences(home.filePath(QStringLiteral("XDG_CONFIG_HOME/Plenwick Media")));
    EXPECT_FALSE(preferences.exists(QStringLiteral("com.plenwickmedia.CorvaneVideo3.plist")));
    EXPECT_FALSE(preferences.exists(QStringLiteral("com.plenwickmedia.CorvaneVideo4.plist")));
}

// Corvane Tools reads logs, playlists and the schedule: it carries no engine, so none of the
// decoding, video output or sound libraries the engine needs, and none of the engine's own code.
TEST(ToolsProgram, CarriesNoPartOfThePlayoutEngine)
{
    const auto run = [](const QString& tool, const QStringList& arguments) {
        QProcess process;
        process.start(tool, arguments);
        EXPECT_TRUE(process.waitForFinished(60000)) << tool.toStdString();
        EXPECT_EQ(process.exitCode(), 0) << tool.toStdString() << ": " << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput();
    };
    const QString program = QStringLiteral(CORVANE_TOOLS);

    const QByteArray dynamic = run(QStringLiteral("readelf"), {QStringLiteral("-d"), program});
    ASSERT_TRUE(dynamic.contains("(NEEDED)")) << dynamic.toStdString();
    ASSERT_TRUE(dynamic.contains("libQt6Widgets")) << "not the program's own dynamic section";
    for (const char* library : {"libavformat", "libavcodec", "libavutil", "libswscale", "libswresample",
                                "libportaudio", "libasound"})
        EXPECT_FALSE(dynamic.contains(library)) << "corvane-tools needs " << library;

    const QByteArray symbols = run(QStringLiteral("nm"), {QStringLiteral("--defined-only"), program});
    ASSERT_TRUE(symbols.contains("main")) << "no symbols to read";
    EXPECT_FALSE(symbols.contains("OS_Movie_")) << "the engine's C interface is linked in";
}

}  // namespace
