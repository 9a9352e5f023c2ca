#include "CCorvaneApplication.h"

#include "ApplicationKeyFilter.h"
#include "ApplicationMenus.h"
#include "CActionsManager.h"
#include "CAppController.h"
#include "CRegisteredDefaults.h"
#include "CTimeCodeFormatter.h"
#include "CTimeFormatter.h"
#include "CPlaylistDatabase.h"
#include "CVideoPlayer.h"
#include "CVideoPlaylistDocument.h"
#include "MovieExporter.h"
#include "MovieExporterPanel.h"
#include "PlaylistDocuments.h"
#include "PlayoutCallbacks.h"
#include "platform/appbase/DiagnosticLog.h"
#include "platform/defaults/Defaults.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QListWidget>
#include <QMainWindow>
#include <QTimer>

#include <thread>

// The program's resources (the language table), linked in from the library.
static void initializeProgramResources() { Q_INIT_RESOURCE(app); }

CTimeCodeFormatter* gTimeCodeFormatter = nullptr;
CTimeFormatter* gTimeFormatter = nullptr;
std::array<QColor, 8> gFinderLabelColorsArray;
TimecodeSourceService* gTimecodeSource = nullptr;

namespace {

platform::alerts::Presenter& presenterOr(platform::alerts::Presenter* presenter,
                                         platform::alerts::Presenter& fallback)
{
    return presenter ? *presenter : fallback;
}

CCorvaneApplication::Services withPresenter(platform::alerts::Presenter* presenter)
{
    CCorvaneApplication::Services services;
    services.presenter = presenter;
    return services;
}

// The menus' commands: the application's own.
class ApplicationMenuCommands final : public MenuCommands {
public:
    explicit ApplicationMenuCommands(CCorvaneApplication& application) : mApplication(application) {}
    const platform::appbase::ProgramIdentity& identity() const override { return mApplication.shell().identity(); }
    QAction* quitAction() override { return mApplication.shell().quitAction(); }
    platform::document::DocumentController& documentController() override { return mApplication.documentController(); }
    SchedulerService& scheduler() override { return mApplication.scheduler(); }
    PreferencesWindowService& preferencesWindow() override { return mApplication.preferencesWindow(); }
    void contactSupport() override { mApplication.contactSupport(); }
    void searchKnowledgeBase() override { mApplication.searchKnowledgeBase(); }

private:
    CCorvaneApplication& mApplication;
};

// The keys' commands: the playout controller's (nothing before it exists), the current
// document's drawer and the application's quit question.
class ApplicationKeyCommands final : public KeyCommands {
public:
    ApplicationKeyCommands(CCorvaneApplication& application, ApplicationMenus& menus)
        : mApplication(application)
        , mMenus(menus)
    {
    }
    void toggleAlphaKey() override { withPlayer([](playout::CVideoPlayer& p) { p.setAlphaKey(!p.alphaKey()); }); }
    void toggleAudioSourceFromClip() override
    {
        withPlayer([](playout::CVideoPlayer& p) { p.setAudioSourceFromClip(!p.audioSourceFromClip()); });
    }
    void togglePerformanceLogDecompress() override
    {
        withPlayer([](playout::CVideoPlayer& p) { p.togglePerformanceLog_Decompress(); });
    }
    void togglePerformanceLogOutput() override
    {
        withPlayer([](playout::CVideoPlayer& p) { p.togglePerformanceLog_Output(); });
    }
    void togglePerformanceLogProgress() override
    {
        withPlayer([](playout::CVideoPlayer& p) { p.togglePerformanceLog_Progress(); });
    }
    void togglePerformanceLogRelease() override
    {
        withPlayer([](playout::CVideoPlayer& p) { p.togglePerformanceLog_Release(); });
    }
    void togglePerformanceLogRead() override
    {
        withPlayer([](playout::CVideoPlayer& p) { p.togglePerformanceLog_Read(); });
    }
    void logStatus() override { withPlayer([](playout::CVideoPlayer& p) { p.logStatus(); }); }
    void toggleDrawerOfCurrentDocument() override { mMenus.toggleDrawerOfCurrentDocument(); }
    bool shouldTerminate() override { return mApplication.shouldTerminate(); }

private:
    template <typename Call>
    void withPlayer(Call call)
    {
        if (playout::CVideoPlayer* player = mApplication.videoPlayer())
            call(*player);
    }
    CCorvaneApplication& mApplication;
    ApplicationMenus& mMenus;
};

} // namespace

CCorvaneApplication::CCorvaneApplication(const platform::appbase::ProgramIdentity& identity,
                                         QStringList documentPaths, platform::alerts::Presenter* presenter)
    : CCorvaneApplication(identity, std::move(documentPaths), withPresenter(presenter))
{
}

CCorvaneApplication::CCorvaneApplication(const platform::appbase::ProgramIdentity& identity,
                                         QStringList documentPaths, Services services)
    : PlenwickApplication((initializeProgramResources(), identity))
    , mDocumentPaths(std::move(documentPaths))
    , mPresenter(presenterOr(services.presenter, mMessageBoxes))
    , mProbes(std::move(services.probes))
    , mCallAfter(std::move(services.callAfter))
    , mLater(std::move(services.later))
    , mDeviceLists(services.deviceLists)
    , mActionsFolder(std::move(services.actionsFolder))
    , mMovieSavePanel(std::move(services.movieSavePanel))
    , mMenuServices(std::move(services.menus))
    , mMenuCommands(std::make_unique<ApplicationMenuCommands>(*this))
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
    // The registered defaults, before anything reads a preference.
    CRegisteredDefaults::registerDefaults(*mDefaults);
    if (!services.support.helpDeskAddress)
        services.support.helpDeskAddress = [this] { return mDefaults->string(QStringLiteral("Help Desk Address")); };
    setSupportServices(std::move(services.support));

    // What the main interface file makes: the delegate, the documents and their types.
    mAppController = std::make_unique<CAppController>(*this);
    mPlaylists = std::make_unique<PlaylistDocuments>(identifier, *mDefaults, mPresenter);
    mDocuments = std::make_unique<platform::document::DocumentController>(mPresenter);
    mDocuments->registerType(mPlaylists->documentType());
    mDocuments->registerType(mPlaylists->textDocumentType());
    mPlaylists->attach(*mDocuments);
    mSavePanel = std::make_unique<platform::document::SavePanel>(*mDocuments, std::move(services.savePanel));
    mSavePanel->install();
    if (services.makeScheduler)
        mLater.scheduler = services.makeScheduler(*this);
    if (services.makePreferencesWindow)
        mLater.preferencesWindow = services.makePreferencesWindow(*this);
    // Every way out ends in the shell's terminate(), which asks the delegate once; a quit of the
    // event loop from elsewhere (the session ending, the last window closed) takes it too.
    connect(&shell(), &platform::appbase::ProgramShell::willTerminate, mAppController.get(),
            &CAppController::applicationWillTerminate);
    // The quit item (and the typed quit key it carries) asks about unsaved playlists first.
    QAction* quit = shell().quitAction();
    disconnect(quit, &QAction::triggered, &shell(), &platform::appbase::ProgramShell::terminate);
    connect(quit, &QAction::triggered, this, &CCorvaneApplication::quitRequested);
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { terminate(); });
}

CCorvaneApplication::~CCorvaneApplication()
{
    // The keys and the menus first: they ask the documents and the scheduler.
    mKeyFilter.reset();
    mKeyCommands.reset();
    mPlaylists->setWindowDecorator({});
    mMenus.reset();
    // The preferences window and the scheduler before the documents, the database and the
    // notifications they work over.
    mLater.preferencesWindow.reset();
    mLater.scheduler.reset();
    // The documents go before the controller they play through.
    mDocuments.reset();
    mPlaylists.reset();
    if (playout::gVideoPlayer == mPlayer.get())
        playout::gVideoPlayer = nullptr;
    if (gActionsManager == mActionsManager.get())
        gActionsManager = nullptr;
    if (playout::gPlaylistDatabase == mPlaylistDatabase.get())
        playout::gPlaylistDatabase = nullptr;
    if (playout::gMovieExporter == mMovieExporter.get())
        playout::gMovieExporter = nullptr;
    if (gTimeCodeFormatter == mTimeCodeFormatter.get())
        gTimeCodeFormatter = nullptr;
    if (gTimecodeSource == mLater.timecodeSource.get())
        gTimecodeSource = nullptr;
    if (gTimeFormatter == mTimeFormatter.get())
        gTimeFormatter = nullptr;
}

bool CCorvaneApplication::init()
{
    if (mInitialized)
        return *mInitialized;
    mInitialized = false;
    if (!checkPlatform(mProbes, mPresenter))
        return false;

    // One thread that returns at once, before the engine and the inputs start theirs.
    std::thread([] {}).detach();

    installArialNarrow();
    initializeFinderLabelColors();

    // The actions of the user's "Actions" folder and of the one beside the program; the documents
    // run their clips' timed actions through them.
    mActionsManager = mActionsFolder.isEmpty() ? std::make_unique<CActionsManager>()
                                               : std::make_unique<CActionsManager>(mActionsFolder);
    gActionsManager = mActionsManager.get();
    mActionsManager->loadActions();
    mPlaylists->setActionRunner(mActionsManager.get());
    mPlaylists->setClipActionsManager(mActionsManager.get());
    mPlaylists->setTimeOfDaySource(mLater.timecodeSource->timeOfDaySource());
    mPlaylists->setMIDIClientRegistry(mLater.midiInput->clientRegistry());

    mMovieExporter = std::make_unique<playout::MovieExporter>(&mPresenter);
    playout::gMovieExporter = mMovieExporter.get();
    // Shown by the exporter's reports while an export runs.
    mMovieExporterPanel = std::make_unique<playout::MovieExporterPanel>(mMovieExporter.get());
    if (!mMovieSavePanel)
        mMovieSavePanel = [](const QString& title, const QString& proposedName) {
            return QFileDialog::getSaveFileName(nullptr, title, proposedName);
        };
    mPlaylists->setMovieSavePanel(mMovieSavePanel);
    // Reads its file.
    mPlaylistDatabase = playout::startPlaylistDatabase(*mDefaults);

    mTimeCodeFormatter = std::make_unique<CTimeCodeFormatter>();
    gTimeCodeFormatter = mTimeCodeFormatter.get();
    mTimeFormatter = std::make_unique<CTimeFormatter>();
    gTimeFormatter = mTimeFormatter.get();
    mLanguageDictionaries.reset();

    // The folder of the restart-position files, made with its parents.
    mCacheDirectory = mPlaylists->restartFolder();
    playout::gVideoPlayer = nullptr;
    mInitialized = true;
    return true;
}

void CCorvaneApplication::finishLaunching()
{
    if (mLaunched || !init())
        return;
    mLaunched = true;

    // An earlier release's preferences: copied to where this one reads them, and the program
    // ends so that the next launch reads them from the start.
    if (migrateLegacyPreferences(mDefaults->filePath(), mPresenter)) {
        mLaunchEndStatus = 0;
        return;
    }

    PlenwickApplication::finishLaunching();
    mDocumentList = new QListWidget;
    mWindow.reset(shell().createMainWindow(mDocumentList));
    connect(mDocuments.get(), &platform::document::DocumentController::documentsChanged, this,
            &CCorvaneApplication::showDocuments);
    showDocuments();
    // One set of menus in the main window (which stays while no playlist is open), in every
    // playlist window and in the schedule window; the keys before any of them.
    mMenus = std::make_unique<ApplicationMenus>(*mMenuCommands, mMenuServices);
    mMenus->setPlaylistCommands({
        [](playout::CVideoPlaylistDocument& document) { document.addClip(); },
        [](playout::CVideoPlaylistDocument& document) { document.addOfflineClip(); },
        [](playout::CVideoPlaylistDocument& document) { document.randomize(); },
        [](playout::CVideoPlaylistDocument& document) { document.checkForMissingClips(); },
        [](playout::CVideoPlaylistDocument& document) { document.toggleDrawer(); },
    });
    mMenus->attach(mWindow.get());
    mMenus->attach(mLater.scheduler->scheduleWindow());
    mPlaylists->setWindowDecorator([this](QWidget* window) { mMenus->attach(window); });
    mKeyCommands = std::make_unique<ApplicationKeyCommands>(*this, *mMenus);
    mKeyFilter = std::make_unique<ApplicationKeyFilter>(*mKeyCommands);
    mKeyFilter->install();
    shell().showMainWindow(mWindow.get());

    setLanguageDictionaries(loadLanguageDictionaries(kLanguagesResource));

    const QString version = versionText(shell().identity().version);
    platform::appbase::diagnosticLog(startedDiagnosticBanner(version).toStdString());
    writeStringToLog(startedAsRunBanner(version), false);

    // The one playout controller: it opens the engine and builds the output graph now.
    mPlayer = std::make_unique<playout::CVideoPlayer>(
        true, true,
        playout::CVideoPlayer::Services{playout::RealEngineApi::instance(), playout::playoutEngineCallbacks(),
                                        *mDefaults, mPresenter, {}});
    playout::gVideoPlayer = mPlayer.get();
    mPlaylists->setPlayer(mPlayer.get());
    mPlayer->beginVideoOutputWithAudioTracks(static_cast<int32_t>(mDefaults->integer(QStringLiteral("Audio Pairs"))) + 1);

    TimecodeSourceService& timecode = *mLater.timecodeSource;
    gTimecodeSource = &timecode;
    timecode.setFramesPerSecond(mPlayer->framesPerSecond());
    timecode.setSelectedSourceTypeName(mDefaults->string(QStringLiteral("TimecodeSourceTypeName")));
    timecode.setSelectedSerialPortName(mDefaults->string(QStringLiteral("SerialPortName")));
    timecode.setSelectedAudioInputDeviceName(mDefaults->string(QStringLiteral("TimecodeSourceAudioDeviceName")));
    timecode.setSelectedAudioInputChannelName(mDefaults->string(QStringLiteral("TimecodeSourceAudioChannelName")));
    timecode.start();
    gTimeCodeFormatter->setFramesPerSecond(mPlayer->framesPerSecond());
    mLater.timecodeWindow->showHideTimeCodePalette(mDefaults->boolean(QStringLiteral("Floating Timecode Window")));

    const OutputConfigurationCheck check = mDeviceLists ? checkOutputConfiguration(*mDeviceLists, *mDefaults)
                                                        : checkOutputConfiguration(*mPlayer, *mDefaults);
    LaunchServices services{*mDefaults,
                            mPresenter,
                            [this](double seconds, std::function<void()> call) { callAfter(seconds, std::move(call)); },
                            [this] { mLater.preferencesWindow->editPreferences(); },
                            [this] {
                                mLater.scheduler->setSchedulerStatus(0);
                                mLater.scheduler->readSchedule();
                            },
                            [this] { resumePlayback(); }};
    startAfterLaunch(check, services);

    for (const QString& path : std::as_const(mDocumentPaths))
        mDocuments->openDocument(path);
    // An untitled playlist when the program was given none and none is open (a resumed one is).
    if (mDocumentPaths.isEmpty() && mDocuments->documents().isEmpty() &&
        mAppController->applicationShouldOpenUntitledFile())
        mDocuments->openUntitledDocument(kPlaylistTypeName);
}

void CCorvaneApplication::callAfter(double seconds, std::function<void()> call)
{
    if (mCallAfter)
        mCallAfter(seconds, std::move(call));
    else
        QTimer::singleShot(static_cast<int>(seconds * 1000), this, std::move(call));
}

void CCorvaneApplication::resumePlayback()
{
    for (const playout::RestartPosition& position : takeRestartPositions(mCacheDirectory)) {
        auto* playlist = qobject_cast<playout::CVideoPlaylistDocument*>(mDocuments->openDocument(position.path));
        if (playlist != nullptr)
            playlist->resumePlayback(position);
    }
}

bool CCorvaneApplication::shouldTerminate()
{
    return quitConfirmed(mPlayer ? mPlayer->status() : 0, !mDocuments->documents().isEmpty(), mPresenter);
}

void CCorvaneApplication::quitRequested()
{
    // One review at a time (a second quit while its question is up is the same quit).
    if (mTerminated || mReviewingQuit)
        return;
    mReviewingQuit = true;
    const bool quit = mDocuments->reviewUnsavedDocuments();
    mReviewingQuit = false;
    // A signal that ends the program while a question is up dismisses it: that is no answer to quit on.
    if (quit && !mTerminated)
        terminate();
}

void CCorvaneApplication::willTerminate()
{
    // Once; and nothing when the launch ended the program before it started anything.
    if (mTerminated || mLaunchEndStatus)
        return;
    mTerminated = true;
    // The playlists whose changes go with the program, in one line (no question is asked here).
    QStringList unsaved;
    for (platform::document::Document* document : mDocuments->editedDocuments())
        unsaved << (document->isUntitled()
                        ? QStringLiteral("\u201C%1\u201D").arg(document->displayName())
                        : QStringLiteral("\u201C%1\u201D (%2)").arg(document->displayName(), document->filePath()));
    if (!unsaved.isEmpty())
        platform::appbase::diagnosticLog(
            QStringLiteral("Quitting with unsaved changes in the playlists %1").arg(unsaved.join(QStringLiteral(", "))).toStdString());
    platform::appbase::diagnosticLog(kStoppedBanner.toStdString());
    writeStringToLog(kStoppedBanner, false);
    mLater.timecodeWindow->invalidateTimer();
    playout::quitPlaylistDatabase();
    // Stops the timer and deletes the engine: its threads end here.
    if (mPlayer)
        mPlayer->endVideoOutput();
    removeArialNarrow();
    // The threads of the inputs and of the schedule reader end before the program does.
    mLater.timecodeSource->stop();
    mLater.ltcCapture->stop();
    mLater.midiInput->close();
    mLater.scheduler->cancelAndJoinReader();
    mDefaults->synchronize();
}

void CCorvaneApplication::setLanguageDictionaries(std::shared_ptr<const platform::plist::Array> languages)
{
    mLanguageDictionaries = std::move(languages);
    mPlaylists->setLanguageDictionaries(mLanguageDictionaries);
}

double CCorvaneApplication::framesPerSecond() const { return mPlayer ? mPlayer->framesPerSecond() : 25.0; }

short CCorvaneApplication::installArialNarrow() { return mNarrowFace.activate() ? 0 : -1; }

short CCorvaneApplication::removeArialNarrow()
{
    const bool wasActive = mNarrowFace.isActive();
    mNarrowFace.deactivate();
    return wasActive ? 0 : -1;
}

void CCorvaneApplication::initializeFinderLabelColors() { gFinderLabelColorsArray = finderLabelColors(); }

void CCorvaneApplication::writeStringToLog(const QString& message, bool isProblem)
{
    mPlaylists->asRunLog().writeStringToLog(message, isProblem);
}

void CCorvaneApplication::showDocuments()
{
    mDocumentList->clear();
    for (platform::document::Document* document : mDocuments->documents())
        mDocumentList->addItem(document->displayName());
    if (mDocuments->documents().isEmpty())
        mDocumentList->addItem(QStringLiteral("No playlist open"));
}

QStringList CCorvaneApplication::supportFilePathsWithDate(const QDate& date) const
{
    const QString log = QString::asprintf("Kiro_LOG_%li-%02li-%02li.log", static_cast<long>(date.year()),
                                          static_cast<long>(date.month()), static_cast<long>(date.day()));
    return {mDefaults->string(QStringLiteral("Schedule File Path")),
            QDir(mDefaults->string(QStringLiteral("As Run Logs Folder Path"))).filePath(log)};
}
