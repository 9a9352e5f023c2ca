// Corvane Video; its edition (name, identifier, edition number, version) comes from the header
// generated for this executable. Paths on the command line are documents to open;
// "--configure-help-desk ADDRESS AGENT-EMAIL [--encoded]" sets up the help desk and ends.
//
// One program per edition: a second launch hands its document paths to the running one over the
// session bus and ends (without a session bus every launch starts as usual).
//
// Exit status: 0 after a quit (the quit action, SIGTERM, SIGINT, the session ending), after the
// preferences migration and after a hand-off; 1 when the platform refuses the program (its FFmpeg
// library) and when a running program of the edition does not answer the hand-off (this launch
// then opens no output: one running copy per card).
#include "CCorvaneApplication.h"
#include "PlayoutServices.h"
#include "ProcessApplication.h"
#include "PlaylistScripting.h"
#include "ProgramEdition.h"

#include "SupportWindowFactory.h"
#include "ZendeskController.h"
#include "platform/defaults/Defaults.h"
#include "platform/keyring/DeskSettings.h"
#include "platform/instance/SingleInstance.h"
#include "platform/preview/PreviewOutput.h"

#include "platform/alerts/MessageBoxPresenter.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace {

// A program of this edition holds the edition's bus name but does not take the launch's
// documents: it may hang, yet it still owns the preferences and the card, so this launch says so
// and ends before it opens any output. Status 1.
int refuseSecondCopy()
{
    const QString name = QString::fromUtf8(kProgramIdentity.name);
    std::fprintf(stderr, "%s is already running but does not answer: this launch ends without opening the video output\n",
                 qPrintable(name));
    std::fflush(stderr);
    // Nobody could answer an alert on a platform without a screen.
    const QString platformName = QGuiApplication::platformName();
    if (platformName != QLatin1String("offscreen") && platformName != QLatin1String("minimal")) {
        platform::alerts::MessageBoxPresenter alerts;
        alerts.present({platform::alerts::AlertStyle::Critical, QStringLiteral("%1 Is Already Running").arg(name),
                        QStringLiteral("Another %1 is running on this computer but does not answer.\n"
                                       "Quit it (or end its process) before starting %1 again.")
                            .arg(name),
                        {QStringLiteral("OK")}});
    }
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // An administrator's set-up of the help desk, without a display: nothing else runs.
    if (ZendeskController::isConfigureCommand(argc, argv))
        return ZendeskController::runConfigureCommand(argc, argv, QString::fromUtf8(kProgramIdentity.identifier));

    ProcessApplication application(argc, argv);
    const QString identifier = QString::fromUtf8(kProgramIdentity.identifier);
    const QStringList documentPaths = QApplication::arguments().mid(1);
    using platform::instance::HandOff;
    HandOff handOff = platform::instance::handOffToRunningInstance(identifier, documentPaths);
    std::optional<platform::instance::InstanceServer> instance;
    if (handOff == HandOff::NoInstance) {
        instance.emplace(identifier);
        // Another launch took the name a moment before us.
        if (!instance->isServing())
            handOff = platform::instance::handOffToRunningInstance(identifier, documentPaths);
    }
    if (handOff == HandOff::HandedOff)
        return 0;
    if (handOff == HandOff::NotAnswering)
        return refuseSecondCopy();

    // The application's own output device, listed before the controller builds the device lists.
    platform::preview::registerPreviewOutput();

    platform::defaults::Defaults::bindStandard(identifier);
    platform::keyring::DeskSettings::registerDefaults(platform::defaults::Defaults::standard());
    // The timecode source, the LTC capture, the MIDI input and the scheduler of the program.
    CCorvaneApplication::Services services = playoutServices();
    // The support window: the involved playlists, the schedule file and that day's engine logs.
    services.support.makeContactSupportController = [identifier](const ApplicationInformation& info,
                                                                 PlenwickApplication& host) {
        platform::defaults::Defaults& defaults = platform::defaults::Defaults::standard();
        SupportWindowHooks hooks;
        hooks.showInvolvedPlaylistsView = [] { return true; };
        hooks.supportFilePathsWithDate = [&defaults](const QDateTime& date) {
            return playoutSupportFiles(defaults.string(QStringLiteral("Schedule File Path")),
                                       defaults.string(QStringLiteral("As Run Logs Folder Path")), date.date());
        };
        hooks.applicationInformationForSupport = [&host] { return host.applicationInformationForSupport(); };
        hooks.pathPrefix = [&defaults] { return defaults.string(QStringLiteral("Path Prefix")); };
        return makeContactSupportWindow(info, std::move(hooks), identifier, defaults);
    };
    CCorvaneApplication corvane(kProgramIdentity, documentPaths, std::move(services));
    if (!corvane.init())
        return 1;
    // A later launch's documents open here, as the desktop opens them.
    QObject::connect(&*instance, &platform::instance::InstanceServer::pathsReceived, &corvane,
                     [&corvane](const QStringList& paths) {
                         for (const QString& path : paths)
                             corvane.documentController().openDocument(path);
                         if (QMainWindow* window = corvane.mainWindow()) {
                             window->show();
                             window->raise();
                             window->activateWindow();
                         }
                     });
    // Scripts reach the playlist documents on the session bus under the program's identifier;
    // without a bus, or with the name taken, the program runs on without them.
    playout::PlaylistScripting scripting(
        [&corvane] {
            std::vector<playout::CVideoPlaylistDocument*> documents;
            for (platform::document::Document* d : corvane.documentController().documents())
                if (auto* playlist = qobject_cast<playout::CVideoPlaylistDocument*>(d)) documents.push_back(playlist);
            return documents;
        },
        [](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); });
    scripting.start(identifier);
    // Launching finishes once the event loop runs, so that an alert it shows and the quit path
    // (which ends the event loop) work as they do later.
    QTimer::singleShot(0, &corvane, [&corvane] {
        corvane.finishLaunching();
        if (const std::optional<int> status = corvane.launchEndStatus())
            QCoreApplication::exit(*status);
    });
    return QApplication::exec();
}
