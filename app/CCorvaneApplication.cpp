#include "CCorvaneApplication.h"

#include "CRegisteredDefaults.h"
#include "CVideoPlayer.h"
#include "CVideoPlaylistDocument.h"
#include "PlaylistDocuments.h"
#include "PlayoutCallbacks.h"
#include "PlayoutLaunch.h"
#include "platform/appbase/DiagnosticLog.h"
#include "platform/defaults/Defaults.h"

#include <QListWidget>
#include <QMainWindow>
#include <QTimer>

namespace {

platform::alerts::Presenter& presenterOr(platform::alerts::Presenter* presenter,
                                         platform::alerts::Presenter& fallback)
{
    return presenter ? *presenter : fallback;
}

} // namespace

CCorvaneApplication::CCorvaneApplication(const platform::appbase::ProgramIdentity& identity,
                                         QStringList documentPaths, platform::alerts::Presenter* presenter)
    : PlenwickApplication(identity)
    , mDocumentPaths(std::move(documentPaths))
    , mPresenter(presenterOr(presenter, mMessageBoxes))
{
    // The process-wide preferences when the program bound them to this identity; else our own.
    const QString identifier = QString::fromUtf8(identity.identifier);
    if (platform::defaults::Defaults::hasStandard() &&
        platform::defaults::Defaults::standard().identifier() == identifier) {
        mDefaults = &platform::defaults::Defaults::standard();
    } else {
        mOwnDefaults = std::make_unique<platform::defaults::Defaults>(identifier);
        mDefaults = mOwnDefaults.get();
    }
    CRegisteredDefaults::registerDefaults(*mDefaults);

    mPlaylists = std::make_unique<PlaylistDocuments>(identifier, *mDefaults, mPresenter);
    mDocuments = std::make_unique<platform::document::DocumentController>(mPresenter);
    mDocuments->registerType(mPlaylists->documentType());
    mDocuments->registerType(mPlaylists->textDocumentType());
    mPlaylists->attach(*mDocuments);
    mNarrowFace.activate();
    connect(&shell(), &platform::appbase::ProgramShell::willTerminate, this, &CCorvaneApplication::willTerminate);
}

CCorvaneApplication::~CCorvaneApplication()
{
    // The documents go before the controller they play through.
    mDocuments.reset();
    mPlaylists.reset();
}

void CCorvaneApplication::finishLaunching()
{
    PlenwickApplication::finishLaunching();
    mDocumentList = new QListWidget;
    mWindow.reset(shell().createMainWindow(mDocumentList));
    connect(mDocuments.get(), &platform::document::DocumentController::documentsChanged, this,
            &CCorvaneApplication::showDocuments);
    showDocuments();
    shell().showMainWindow(mWindow.get());

    const QString version = QStringLiteral("v.") + QString::fromUtf8(shell().identity().version);
    platform::appbase::diagnosticLog(
        QStringLiteral("********** CORVANE VIDEO %1 STARTED **********").arg(version).toStdString());
    writeStringToLog(QStringLiteral("********** CORVANE VIDEO STARTED %1 **********").arg(version), false);

    // The one playout controller: it opens the engine and builds the output graph now.
    mPlayer = std::make_unique<playout::CVideoPlayer>(
        true, true,
        playout::CVideoPlayer::Services{playout::RealEngineApi::instance(), playout::playoutEngineCallbacks(),
                                        *mDefaults, mPresenter, {}});
    playout::gVideoPlayer = mPlayer.get();
    mPlaylists->setPlayer(mPlayer.get());
    mPlayer->beginVideoOutputWithAudioTracks(static_cast<int32_t>(mDefaults->integer(QStringLiteral("Audio Pairs"))) + 1);

    LaunchServices services{*mDefaults,
                            mPresenter,
                            [this](double seconds, std::function<void()> call) {
                                QTimer::singleShot(static_cast<int>(seconds * 1000), this, std::move(call));
                            },
                            {},
                            {},
                            [this] { resumePlayback(); }};
    startAfterLaunch(checkOutputConfiguration(*mPlayer, *mDefaults), services);

    for (const QString& path : std::as_const(mDocumentPaths))
        mDocuments->openDocument(path);
}

void CCorvaneApplication::resumePlayback()
{
    for (const playout::RestartPosition& position : takeRestartPositions(mPlaylists->restartFolder())) {
        auto* playlist = qobject_cast<playout::CVideoPlaylistDocument*>(mDocuments->openDocument(position.path));
        if (playlist != nullptr)
            playlist->startPlayback(static_cast<int16_t>(position.itemIndex), position.itemPosition, false, false);
    }
}

void CCorvaneApplication::writeStringToLog(const QString& message, bool isProblem)
{
    mPlaylists->asRunLog().writeStringToLog(message, isProblem);
}

void CCorvaneApplication::willTerminate()
{
    platform::appbase::diagnosticLog("********** CORVANE VIDEO STOPPED **********");
    writeStringToLog(QStringLiteral("********** CORVANE VIDEO STOPPED **********"), false);
    // Stops the timer and deletes the engine: its threads end here.
    if (mPlayer)
        mPlayer->endVideoOutput();
    mDefaults->synchronize();
    mNarrowFace.deactivate();
}

void CCorvaneApplication::showDocuments()
{
    mDocumentList->clear();
    for (platform::document::Document* document : mDocuments->documents())
        mDocumentList->addItem(document->displayName());
    if (mDocuments->documents().isEmpty())
        mDocumentList->addItem(QStringLiteral("No playlist open"));
}
