/*
 * Adapts open playlist documents to the interface through which the scheduler controls them.
 * Lookups and opens go to the document controller, and wrap() turns the result into a wrapper,
 * made on first sight and kept in mWrappers so that later questions get the same pointer. Wrappers
 * forward to the document through a QPointer, so they answer with neutral values once it is
 * destroyed. Its destroyed signal then drops the map entry, while wrappers still held elsewhere
 * live on through their shared pointers.
 */
#include "PlaylistScheduleDocuments.h"

#include "CVideoPlaylistDocument.h"
#include "platform/document/DocumentController.h"

namespace schedule {

namespace {

class PlaylistScheduleDocument final : public ScheduleDocument {
public:
    PlaylistScheduleDocument(playout::CVideoPlaylistDocument* document, PlaylistScheduleDocuments::PlaceWindow place)
        : mDocument(document), mPlace(std::move(place))
    {
    }

    playout::CVideoPlaylistDocument* document() const { return mDocument.data(); }

    QString displayName() const override { return mDocument ? mDocument->displayName() : QString(); }
    bool isPlaying() const override { return mDocument && mDocument->isPlaying(); }
    void setIsUsedByTheScheduler(bool used) override
    {
        if (mDocument) mDocument->setIsUsedByTheScheduler(used);
    }
    void setLoop(bool loop) override
    {
        if (mDocument) mDocument->setLoop(loop);
    }
    void clearChangeCount() override
    {
        if (mDocument) mDocument->setEdited(false);
    }
    void setLockPlayback(bool locked) override
    {
        if (mDocument) mDocument->setLockPlayback(locked);
    }
    int firstOnlineClipIndex() const override
    {
        // A document that has gone answers like one without an online clip, so callers test one
        // value. Clips offline, offline, online give 2.
        if (!mDocument) return -1;
        const std::vector<playout::CPlaylistItemPtr> clips = mDocument->playlistArray();
        for (std::size_t i = 0; i < clips.size(); ++i)
            if (!clips[i]->isOffline()) return static_cast<int>(i);
        return -1;
    }
    void startPlayback(int16_t index, double position, bool cue, bool scheduled) override
    {
        if (mDocument) mDocument->startPlayback(index, position, cue, scheduled);
    }
    bool prerollPlayback(int16_t index) override { return mDocument && mDocument->prerollPlayback(index); }
    void cancelPreroll() override
    {
        if (mDocument) mDocument->cancelPreroll();
    }
    bool startPlaybackAtAbsolutePosition(double position, bool entireClipOnly, bool scheduled) override
    {
        return mDocument && mDocument->startPlaybackAtAbsolutePosition(position, entireClipOnly, scheduled);
    }
    bool loadAsNextPlaylist() override { return mDocument && mDocument->loadAsNextPlaylist(); }
    bool isLoadedAsNext() const override { return mDocument && mDocument->isLoadedAsNext(); }
    void clearLoadedAsNextPlaylist() override
    {
        if (mDocument) mDocument->clearLoadedAsNextPlaylist();
    }
    void setAbsoluteStartTime(double seconds) override
    {
        if (mDocument) mDocument->setAbsoluteStartTime(seconds);
    }
    bool closeHasBeenRequested() const override { return mDocument && mDocument->closeHasBeenRequested(); }
    void requestClose() override
    {
        if (mDocument) mDocument->requestClose();
    }
    void cancelCloseRequest() override
    {
        if (mDocument) mDocument->cancelCloseRequest();
    }
    bool isTakenAsNext() const override { return mDocument && mDocument->isTakenAsNext(); }
    const QObject* notificationSender() const override { return mDocument.data(); }
    double remainingTimeWithoutOfflineClip() const override
    {
        return mDocument ? mDocument->remainingTimeWithoutOfflineClip() : 0.0;
    }
    void positionWindowAt(QPoint topLeft) override
    {
        // The point is kept because mPlace needs one even when the window is only to be raised.
        // bringWindowToFront therefore also moves the window back to this point.
        mLast = topLeft;
        if (mDocument && mPlace) mPlace(mDocument.data(), topLeft, false);
    }
    void bringWindowToFront() override
    {
        if (mDocument && mPlace) mPlace(mDocument.data(), mLast, true);
    }

private:
    // Does not own the document; it turns null by itself when the document is destroyed, which the
    // checks above rely on.
    QPointer<playout::CVideoPlaylistDocument> mDocument;
    PlaylistScheduleDocuments::PlaceWindow mPlace;
    QPoint mLast;
};

} // namespace

// The controller is kept by reference and must outlive this object. Wrappers take a copy of
// placeWindow when made; if it is empty, their window calls do nothing.
PlaylistScheduleDocuments::PlaylistScheduleDocuments(platform::document::DocumentController& controller,
                                                     PlaceWindow placeWindow, QObject* parent)
    : QObject(parent), mController(controller), mPlaceWindow(std::move(placeWindow))
{
}

PlaylistScheduleDocuments::~PlaylistScheduleDocuments() = default;

ScheduleDocumentPtr PlaylistScheduleDocuments::wrap(platform::document::Document* document) const
{
    // Gives null for a null document as well as for one of another type, so a failed lookup or
    // open passes through as null.
    auto* playlist = qobject_cast<playout::CVideoPlaylistDocument*>(document);
    if (playlist == nullptr) return nullptr;
    auto found = mWrappers.find(playlist);
    if (found != mWrappers.end()) return found->second;
    auto wrapper = std::make_shared<PlaylistScheduleDocument>(playlist, mPlaceWindow);
    // The map shares ownership, so the pointer stays the same even when no caller holds it. The
    // entry must go with the document: a later one could be allocated at the same address and
    // would find the dead wrapper.
    mWrappers.emplace(playlist, wrapper);
    // The wrapper stays valid (answering as a closed document) for whoever still holds it.
    QObject::connect(playlist, &QObject::destroyed, this, [this, playlist] { mWrappers.erase(playlist); });
    return wrapper;
}

ScheduleDocumentPtr PlaylistScheduleDocuments::documentForPath(const QString& path) const
{
    return wrap(mController.documentForPath(path));
}

ScheduleDocumentPtr PlaylistScheduleDocuments::openDocument(const QString& path)
{
    return wrap(mController.openDocument(path));
}

std::vector<ScheduleDocumentPtr> PlaylistScheduleDocuments::openDocuments() const
{
    std::vector<ScheduleDocumentPtr> documents;
    // Keeps the controller's order and leaves out documents that are not playlists.
    for (platform::document::Document* document : mController.documents())
        if (ScheduleDocumentPtr wrapper = wrap(document)) documents.push_back(std::move(wrapper));
    return documents;
}

void PlaylistScheduleDocuments::closeDocument(const ScheduleDocumentPtr& document)
{
    // A null pointer, or a wrapper whose document has gone, closes nothing.
    if (playout::CVideoPlaylistDocument* playlist = playlistDocument(document)) mController.closeDocument(playlist);
}

playout::CVideoPlaylistDocument* PlaylistScheduleDocuments::playlistDocument(const ScheduleDocumentPtr& document)
{
    // Another implementation of ScheduleDocument also gives null here.
    auto* wrapper = dynamic_cast<PlaylistScheduleDocument*>(document.get());
    return wrapper != nullptr ? wrapper->document() : nullptr;
}

} // namespace schedule
