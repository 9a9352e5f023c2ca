#pragma once
// The "Filename" column of a playlist table: draws the clip of its row (file name, duration,
// languages, modification date, in and out points, end behaviour, action, resize and MIDI marks).
// Coordinates are device-independent pixels measured from the cell's top-left corner, downward;
// an image is placed by its lower-left corner and a text by its top-left corner.
#include <QColor>
#include <QImage>
#include <QStyledItemDelegate>

#include <array>

namespace playout {
class CVideoPlaylistDocument;
}

class CCustomPlaylistCell : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit CCustomPlaylistCell(QObject* parent = nullptr);

    // The document whose clips are drawn (not owned).
    void setDataSource(playout::CVideoPlaylistDocument* dataSource) { _dataSource = dataSource; }

    void setPlayingImage(const QImage& image) { mPlayingImage = image; }
    void setPausedImage(const QImage& image) { mPausedImage = image; }
    void setMIDIImage(const QImage& image) { mMIDIImage = image; }
    void setLockedImage(const QImage& image) { mLockedImage = image; }
    void setInPointImage(const QImage& image) { mInPointImage = image; }
    void setOutPointImage(const QImage& image) { mOutPointImage = image; }
    void setStopImage(const QImage& image) { mStopImage = image; }
    void setHoldLastFrameImage(const QImage& image) { mHoldLastFrameImage = image; }
    void setSkipToNextImage(const QImage& image) { mSkipToNextImage = image; }
    void setLoopImage(const QImage& image) { mLoopImage = image; }
    void setActionImage(const QImage& image) { mActionImage = image; }
    void setResizeImage(const QImage& image) { mResizeImage = image; }

    // The colour of a Finder label 0 to 7 (black for anything else).
    QColor labelColor(int label) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    playout::CVideoPlaylistDocument* _dataSource = nullptr;
    QImage mPlayingImage, mPausedImage, mMIDIImage, mLockedImage, mInPointImage, mOutPointImage, mStopImage,
        mHoldLastFrameImage, mSkipToNextImage, mLoopImage, mActionImage, mResizeImage;
    std::array<QColor, 8> _labelColors;
};
