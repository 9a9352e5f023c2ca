/*
 * Makes playlist documents for the document controller and puts each open one in a window. The two
 * document types carry factories that end in makeDocument, which builds a document over services()
 * and then replaces its clip services with a set adapted to this program. Once attached, the
 * controller's documentsChanged signal drives showWindows. Documents and windows call back into
 * this object, and what the setters supply is copied when a document is made, so the setters have
 * to run first.
 */
#include "PlaylistDocuments.h"

#include "CVideoPlaylistWindow.h"
#include "RestartPositionFile.h"
#include "platform/defaults/Defaults.h"
#include "platform/document/DocumentCommands.h"
#include "platform/notify/NotificationCenter.h"

#include <QPointer>

PlaylistDocuments::PlaylistDocuments(const QString& identifier, platform::defaults::Defaults& defaults,
                                     platform::alerts::Presenter& presenter, QObject* parent)
    : QObject(parent)
    , mIdentifier(identifier)
    , mPresenter(presenter)
    , mDefaults(defaults)
{
    // The log is built on the preferences object, so that one comes first. The members are
    // declared in the same order, which destroys the log before the preferences it was given.
    mAsRunPreferences = std::make_unique<playout::DefaultsAsRunPreferences>(mDefaults);
    mAsRunLog = std::make_unique<playout::AsRunLog>(*mAsRunPreferences);
}

QString PlaylistDocuments::restartFolder() const { return playout::restartPositionFolder(mIdentifier); }

PlaylistDocuments::~PlaylistDocuments()
{
    // A window already deleted elsewhere has turned its QPointer null, and deleting null does
    // nothing, so no window is freed twice.
    for (const QPointer<QWidget>& window : std::as_const(mWindows))
        delete window.data();
}

void PlaylistDocuments::attach(platform::document::DocumentController& controller)
{
    // Set before the connection is made, because showWindows uses the pointer without testing it.
    // Playlists already open at this point get their windows at the next documentsChanged.
    mController = &controller;
    connect(mController, &platform::document::DocumentController::documentsChanged, this,
            &PlaylistDocuments::showWindows);
}

platform::document::DocumentType PlaylistDocuments::documentType()
{
    // The factory captures this object, so the type can make documents only while it lives.
    return {QStringLiteral("VideoPlaylistDocument"), {QStringLiteral("vpls")}, [this] { return makeDocument(); },
            QStringLiteral("Playlist")};
}

platform::document::DocumentType PlaylistDocuments::textDocumentType()
{
    return {QStringLiteral("VideoPlaylistText"), {QStringLiteral("txt"), QStringLiteral("text")}, [this] {
                auto document = makeDocument();
                // Set before the document leaves the factory, so the flag is in place when the
                // file is read into it.
                document->setImportsTextList(true);
                return document;
            },
            QStringLiteral("Text playlist")};
}

std::unique_ptr<playout::CVideoPlaylistDocument> PlaylistDocuments::makeDocument()
{
    auto document = std::make_unique<playout::CVideoPlaylistDocument>(services());
    // Refers to the clip services the document made for itself. They are copied field by field
    // into a new set, and all reads come before setClipServices puts that set in their place.
    const playout::ClipServices& made = *document->clipServices();
    auto clipServices = std::make_shared<playout::ClipServices>();
    clipServices->defaults = made.defaults;
    clipServices->newItemUniqueIndex = made.newItemUniqueIndex;
    clipServices->actionsManager = mClipActions != nullptr ? mClipActions : made.actionsManager;
    clipServices->alerts = made.alerts;
    // Captures the bare log pointer, which stays valid only as long as this object.
    clipServices->writeStringToLog = [log = mAsRunLog.get()](const QString& line, bool isProblem) {
        log->writeStringToLog(line, isProblem);
    };
    clipServices->diagnostic = made.diagnostic;
    clipServices->languageDictionaries = mLanguages;
    // The player pointer is fixed when the document is made, but the rate is asked at each call,
    // so a change of rate reaches the clips while a later setPlayer does not.
    clipServices->framesPerSecond = [player = mPlayer] { return player->framesPerSecond(); };
    clipServices->chooseMovieSavePath = mMovieSavePanel;
    document->setMovieSavePanel(mMovieSavePanel);
    document->setClipServices(std::move(clipServices));
    return document;
}

playout::CVideoPlaylistDocument::Services PlaylistDocuments::services()
{
    // The values are matched by position to the fields of Services, so a field added or moved
    // there must be followed here. The player is dereferenced at once and therefore has to be set
    // already.
    return {*mPlayer,
            mDefaults,
            *mAsRunLog,
            platform::notify::NotificationCenter::defaultCenter(),
            mPresenter,
            playout::restartPositionFolder(mIdentifier),
            mTimeOfDaySource,
            mActionRunner,
            mMIDIClients,
            {},
            {},
            {},
            [this](playout::CVideoPlaylistDocument* document) {
                // The controller is looked up when the document asks to close, so a document made
                // before attach can still be closed after it.
                if (mController != nullptr)
                    mController->closeDocument(document);
            }};
}

void PlaylistDocuments::showWindows()
{
    // Windows deleted since the last call have left null entries, which would otherwise pile up.
    mWindows.removeAll(QPointer<QWidget>());
    for (platform::document::Document* document : mController->documents()) {
        auto* playlist = qobject_cast<playout::CVideoPlaylistDocument*>(document);
        // The signal comes for the whole list, so playlists that already have a view are passed
        // over: with one playlist showing and a second just opened, only the second gets a window.
        // Other document types and closed playlists are skipped too.
        if (playlist == nullptr || playlist->view() != nullptr || playlist->isClosed())
            continue;
        auto* window = new CVideoPlaylistWindow(
            *playlist, [this](playout::CVideoPlaylistDocument* d) { mController->closeDocument(d); });
        mWindows.append(window);
        // Save, Save As…, Revert to Saved and Close, and the title's edited mark; before the menus.
        new platform::document::DocumentCommands(*mController, *playlist, window);
        if (mDecorateWindow)
            mDecorateWindow(window);
        window->show();
    }
}
