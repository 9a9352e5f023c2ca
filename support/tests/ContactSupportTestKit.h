/*
 * Sets up a support window in which folder choice, link opening, delays and logging are answered
 * by lambdas that record into the fixture, while requests travel to a fake desk through a network
 * transport. A Wizard prepares and starts the desk, fills in the services, lets the test adjust
 * them and then builds the window. Tests call open() to show it and wait for the system profile,
 * drive the widgets through small helpers, and run held steps with runDelayed(). The lambdas and
 * the window point back into the Wizard, so it has to stay in place while the window lives.
 */
#pragma once
// The support window against the local help desk: a host, the desk, the network transport, the
// recorded alerts, the 1.5 s steps held until a test runs them, and a folder per test.
#include "ContactSupportWindowController.h"
#include "FakeHelpDesk.h"

#include "platform/alerts/Alert.h"
#include "platform/http/Http.h"

#include <gtest/gtest.h>

#include "EventLoopWait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace supportwindowtest {

// Qt allows one application object per process, so a running one is reused and a new one is made
// only when there is none.
inline QApplication& app()
{
    // QApplication keeps a reference to argc and needs argv for its whole life, hence the statics.
    static int argc = 1;
    static char name[] = "support_window_tests";
    static char* argv[] = {name, nullptr};
    if (auto* running = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *running;
    // The platform plugin is picked while QApplication is constructed, so the variable has to be
    // set first; it replaces a value from the environment. The object is never deleted, which
    // keeps it out of static destruction at exit.
    static QApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *application;
}

// Gives the running test an empty folder named after suite and test. Each call wipes what an
// earlier call in the same test left there, so a second Wizard in one test empties the first one's
// folder.
inline QString testFolder()
{
    const char* env = std::getenv("CORVANE_TEST_TMP");
    const std::string base = env ? env : (std::filesystem::temp_directory_path() / "support_window_tests").string();
    // There is no current test outside a running one; the folder is then called "run".
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : std::string("run");
    // Names of parameterised tests contain slashes, which would otherwise turn into nested
    // folders.
    for (char& c : name)
        if (c == '/')
            c = '_';
    const std::filesystem::path dir = std::filesystem::path(base) / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return QString::fromStdString(dir.string());
}

struct Host : ContactSupportWindowController_Delegate {
    bool playlists = true;
    QStringList files;
    int informationAsked = 0;
    bool showInvolvedPlaylistsView() override { return playlists; }
    QStringList supportFilePathsWithDate(const QDateTime&) override { return files; }
    std::optional<QVariantMap> applicationInformationForSupport() override
    {
        // The window gets its information through its constructor; this counter lets a test see
        // how often it asks the host as well.
        ++informationAsked;
        return std::nullopt;
    }
};

inline QVariantMap applicationInformation()
{
    return {{"bundleName", "Corvane Video"},
            {"bundleVersion", "3.2.1"},
            {"macOSVersionString", "debian.12"},
            {"operatingSystemName", "Debian GNU/Linux 12 (bookworm)"},
            {"contactSupportVersion", "1.0.3"}};
}

// One window over one local desk. The desk is declared first: it outlives the connections.
struct WizardOptions {
    bool deskUsable = true;
    bool playlists = true;
    // Scripts the desk before the window exists (its first requests go out at once).
    std::function<void(fakedesk::FakeHelpDesk&)> prepareDesk;
    int transferTimeoutMilliseconds = 120000;
    // Changes the window's services last.
    std::function<void(ContactSupportWindowController::Services&)> adjust;
};

struct Wizard {
    // The empty functions mean that neither the desk nor the services are changed further.
    explicit Wizard(bool deskUsable = true, bool playlists = true) : Wizard(WizardOptions{deskUsable, playlists, {}, 120000, {}}) {}
    explicit Wizard(const WizardOptions& options)
        : transport(platform::http::NetworkOptions{options.transferTimeoutMilliseconds, {}})
    {
        const bool deskUsable = options.deskUsable;
        app();
        folder = testFolder();
        desk.setStandardFields();
        if (options.prepareDesk)
            options.prepareDesk(desk);
        // The scripted answers are in place before the desk starts, and its address is read only
        // afterwards.
        desk.start();
        host.playlists = options.playlists;
        ContactSupportWindowController::Services services;
        services.desk = {QString::fromStdString(desk.address()), QString::fromLatin1(fakedesk::FakeHelpDesk::kAgentEmail),
                         QString::fromLatin1(fakedesk::FakeHelpDesk::kCredential), 20000};
        services.deskUsable = deskUsable;
        services.transport = &transport;
        services.alerts = &alerts;
        // The requested delay is ignored: the step waits in the queue until runDelayed(), so no
        // test has to sit through real time.
        services.delay = [this](int, std::function<void()> step) { delayed.push_back(std::move(step)); };
        // Answers at once, before the call returns, with the value chosenFolder has at that
        // moment, so a test may change it between two dialogs.
        services.chooseFolder = [this](QWidget*, const QString& start, std::function<void(const QString&)> done) {
            folderDialogStart = start;
            done(chosenFolder);
        };
        services.openUrl = [this](const QUrl& url) {
            opened.append(url);
            return true;
        };
        services.desktopFolder = folder + "/Desktop";
        QDir().mkpath(services.desktopFolder);
        services.pathPrefix = folder;
        // This folder is not created here and the journalctl name is emptied, which points the
        // gathering away from the machine's own logs.
        services.bundle.systemLogs.syslogFolder = folder + "/no-logs";
        services.bundle.systemLogs.journalctl.clear();
        // The command "true" succeeds and prints nothing, so crashes recorded on the test machine
        // are not listed.
        services.bundle.coredumpctl = QStringLiteral("true");
        services.bundle.hostName = [] { return QStringLiteral("studio"); };
        services.bundle.machineInfoPath = folder + "/machine-info";
        services.setUpProfiler = [this](Profiler& profiler) {
            profiler.setPreferencesFilePath(folder + "/prefs.plist");
            profiler.setActionsFolderPath(folder + "/Actions");
            profiler.setTemporaryProfilePath(folder + "/Temp profiler.plist");
        };
        services.log = [this](const QString& line) { logLines.append(line); };
        chosenFolder = folder + "/Logs";
        QDir().mkpath(chosenFolder);
        // Runs after all defaults are set, so it can override each of them, and before the
        // services are moved into the window.
        if (options.adjust)
            options.adjust(services);
        window = std::make_unique<ContactSupportWindowController>(applicationInformation(), &host, std::move(services));
    }

    void open()
    {
        window->showWindow();
        // A failed ASSERT leaves only this function; the calling test goes on.
        ASSERT_TRUE(waitUntil([&] { return window->systemProfileRetrievedFlag(); }));
    }
    void choose(int row)
    {
        // click() does nothing on a disabled button, so a test that wants a row the window
        // switched off has to enable it first.
        window->contactTypeChoiceMatrix->button(row)->click();
    }
    void typeEmail(const QString& email)
    {
        window->emailField->setText(email);
        // setText() does not count as editing by the user, so the check is called directly.
        window->checkEmailAddress();
    }
    void runDelayed()
    {
        // The queue is emptied before the steps run: a step that asks for another delay adds it to
        // the fresh queue, where it waits for the next call, and the loop's iterators stay valid.
        auto steps = std::move(delayed);
        delayed.clear();
        for (auto& step : steps)
            step();
    }
    void fillNewTicket(const QString& requester = QStringLiteral("reseller"))
    {
        window->yourNameField->setText("Ann Lee");
        window->yourCompanyField->setText("Studio One");
        const int item = window->requesterType->findData(requester);
        window->requesterType->setCurrentIndex(item);
        // A combo box emits activated() only for a choice by the user, not for setCurrentIndex(),
        // so the signal is sent by hand after the index is set.
        emit window->requesterType->activated(item);
        window->endUserCompanyField->setText("Channel Nine");
        window->titleField->setText("Playout stops");
        window->problemDescriptionTextView->setPlainText("It stops\nat midnight");
        window->occuredPopUpButton->setCurrentIndex(1);
        emit window->occuredPopUpButton->activated(1);
        window->agreeCheckBox->setChecked(true);
    }
    // The gather-logs page filled in: the occurred pop-up on "now" and the agree box on.
    void fillGatherLogs()
    {
        window->occuredPopUpButton->setCurrentIndex(1);
        emit window->occuredPopUpButton->activated(1);
        window->agreeCheckBox->setChecked(true);
    }
    QString resultText() const { return window->thankYouTextView->toPlainText(); }
    QString resultTitle() const { return window->thankYouTitleField->text(); }
    bool onResultPage() const { return window->currentPage() == contactsupport::Page::ThankYou; }

    fakedesk::FakeHelpDesk desk;
    platform::http::NetworkTransport transport;
    platform::alerts::RecordingPresenter alerts;
    Host host;
    QString folder, chosenFolder, folderDialogStart;
    std::vector<std::function<void()>> delayed;
    QList<QUrl> opened;
    QStringList logLines;
    // Declared last and so destroyed first, while the transport, alerts and host it was given
    // pointers to still exist.
    std::unique_ptr<ContactSupportWindowController> window;
};

}  // namespace supportwindowtest
