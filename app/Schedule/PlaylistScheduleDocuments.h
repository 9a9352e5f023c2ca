// The scheduler's documents over the program's document controller and its playlist documents.
#pragma once

#include "ScheduleServices.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>

namespace platform::document {
class Document;
class DocumentController;
}
namespace playout {
class CVideoPlaylistDocument;
}

namespace schedule {

class PlaylistScheduleDocuments : public QObject, public ScheduleDocuments {
    Q_OBJECT
public:
    // Places a document's window (top-left corner, screen coordinates) and, when `front`, brings
    // it to the front; the windows are the program's (see ScheduleWindow.h for the usual one).
    using PlaceWindow = std::function<void(playout::CVideoPlaylistDocument*, QPoint topLeft, bool front)>;

    explicit PlaylistScheduleDocuments(platform::document::DocumentController& controller,
                                       PlaceWindow placeWindow = {}, QObject* parent = nullptr);
    ~PlaylistScheduleDocuments() override;

    ScheduleDocumentPtr documentForPath(const QString& path) const override;
    ScheduleDocumentPtr openDocument(const QString& path) override;
    std::vector<ScheduleDocumentPtr> openDocuments() const override;
    void closeDocument(const ScheduleDocumentPtr& document) override;

    // The real document behind one of ours (null once it has gone).
    static playout::CVideoPlaylistDocument* playlistDocument(const ScheduleDocumentPtr& document);

private:
    ScheduleDocumentPtr wrap(platform::document::Document* document) const;

    platform::document::DocumentController& mController;
    PlaceWindow mPlaceWindow;
    mutable std::map<const QObject*, ScheduleDocumentPtr> mWrappers;
};

} // namespace schedule
