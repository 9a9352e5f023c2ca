/*
 * Paints one clip of the playlist into a table cell. The style draws the background first, then
 * the clip is fetched from the document by the row number the cell holds, and its texts and marks
 * are drawn on top. Name and duration are common to both layouts; the plain one then adds up to
 * three marks and stops, while the thumbnail one goes on to languages, date, point times and a
 * line of badges. Painting changes no member, so the document and the images must be set
 * beforehand; without a document only the background appears.
 */
#include "CCustomPlaylistCell.h"

#include <QApplication>
#include <QFileInfo>
#include <QPainter>
#include <QWidget>

#include <ctime>

#include "CTimeCodeFormatter.h"
#include "CVideoPlaylistDocument.h"
#include "platform/defaults/Defaults.h"

namespace {

// Sized in pixels, not points, because the offsets in paint are fixed pixel distances.
QFont systemFont(int pixels, bool bold) {
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// An image by its lower-left corner, at the opacity.
void drawImage(QPainter& p, const QImage& image, double x, double bottom, double opacity) {
    // An image that was never set or failed to load is skipped, and its place stays empty.
    if (image.isNull()) return;
    p.setOpacity(opacity);
    // Qt places an image by its top: 12 pixels high with its bottom at 40, it starts at 28.
    p.drawImage(QPointF(x, bottom - image.height()), image);
    // Back to opaque, since the texts drawn next use the same painter.
    p.setOpacity(1.0);
}

// A text by its top-left corner, on one line.
void drawText(QPainter& p, const QString& text, double x, double y) {
    const QFontMetricsF m(p.font());
    // Qt places this text by its baseline, so the font's ascent is added to y.
    p.drawText(QPointF(x, y + m.ascent()), text);
}

// A text right-aligned `margin` from the right edge of the frame, with its top at y.
void drawTextRight(QPainter& p, const QString& text, const QRectF& frame, double margin, double y) {
    const QFontMetricsF m(p.font());
    // With the frame's right edge at 200, a margin of 5 and a text 50 wide, drawing starts at 145.
    p.drawText(QPointF(frame.right() - margin - m.horizontalAdvance(text), y + m.ascent()), text);
}

// Formats a date in local time by a strftime pattern; an invalid date or an empty pattern gives an
// empty text.
QString calendarDate(const QDateTime& date, const QString& format) {
    if (!date.isValid() || format.isEmpty()) return {};
    const std::time_t t = static_cast<std::time_t>(date.toSecsSinceEpoch());
    std::tm parts {};
    localtime_r(&t, &parts);
    char text[256];
    const QByteArray fmt = format.toUtf8();
    // The format is the user's calendar format; strftime writes no more than the buffer holds.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const std::size_t n = std::strftime(text, sizeof text, fmt.constData(), &parts);
#pragma GCC diagnostic pop
    // strftime returns 0 when the result does not fit, and the buffer's content is then undefined;
    // passing the length gives an empty text in that case.
    return QString::fromUtf8(text, static_cast<qsizetype>(n));
}

}  // namespace

CCustomPlaylistCell::CCustomPlaylistCell(QObject* parent) : QStyledItemDelegate(parent) {
    const double rgb[8][3] = {{0, 0, 0},     {0.4, 0.4, 0.4}, {0, 0.7, 0}, {0.7, 0, 1.0},
                              {0, 0.4, 1.0}, {0.9, 0.7, 0},   {1.0, 0, 0}, {1.0, 0.4, 0}};
    for (std::size_t i = 0; i < 8; ++i) _labelColors[i] = QColor::fromRgbF(rgb[i][0], rgb[i][1], rgb[i][2]);
}

QColor CCustomPlaylistCell::labelColor(int label) const {
    // The range is checked before the cast, as a negative label would become a huge index.
    return label >= 0 && label < 8 ? _labelColors[static_cast<std::size_t>(label)] : QColor(Qt::black);
}

void CCustomPlaylistCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The inherited interior: the selection, without the row number that is the cell's value.
    QStyleOptionViewItem background = option;
    // This fills in the text from the model, so clearing it has to come afterwards.
    initStyleOption(&background, index);
    background.text.clear();
    const QWidget* view = option.widget;
    QStyle* style = view != nullptr ? view->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, view);

    if (_dataSource == nullptr) return;
    const playout::CPlaylistItemPtr clip = _dataSource->objectAtIndex(index.data().toString().toInt());
    if (clip == nullptr) return;

    // Every return below this line has to restore the painter, or its pen, font and opacity leak
    // into the next cell.
    painter->save();
    const QRectF frame = QRectF(option.rect).adjusted(0, 2, 0, -2);  // the rows' spacing of 4
    const double x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
    const bool thumbnails = _dataSource->getShowThumbnails();

    // Black for an offline clip; white when highlighted in the focused table of the active window;
    // otherwise the colour of the file's label.
    const bool highlighted = (option.state & QStyle::State_Selected) != 0;
    const bool focused = view != nullptr && view->hasFocus() && view->window()->isActiveWindow();
    QColor color;
    if (clip->isOffline())
        color = Qt::black;
    else if (highlighted && focused)
        color = Qt::white;
    else
        color = labelColor(clip->finderLabel());
    painter->setPen(color);

    painter->setFont(systemFont(12, true));
    // Leaves room at the right for the duration and, in the plain layout, the marks: a cell 300
    // wide gives the name 218 pixels with thumbnails and 182 without.
    const QRectF nameRect(x + 3, y, w - (thumbnails ? 82 : 118), std::min(h, 16.0));
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      QFontMetricsF(painter->font()).elidedText(clip->filename(), Qt::ElideRight, nameRect.width()));

    CTimeCodeFormatter timecode;
    timecode.setFramesPerSecond(_dataSource->getFramesPerSecond());
    painter->setFont(systemFont(12, false));
    drawTextRight(*painter, timecode.stringForObjectValue(clip->duration()), frame, 5, y);

    if (!thumbnails) {
        // Each mark has a fixed place measured from the right edge, so a missing one leaves a gap
        // and the others do not move.
        if (clip->hasMIDIInfo()) drawImage(*painter, mMIDIImage, x + w - 120, y + h, 1.0);
        if (clip->hasInPoint()) drawImage(*painter, mInPointImage, x + w - 102, y + h - 2, 0.8);
        if (clip->hasOutPoint()) drawImage(*painter, mOutPointImage, x + w - 92, y + h - 2, 0.8);
        painter->restore();
        return;
    }

    painter->setFont(systemFont(10, false));
    drawTextRight(*painter, clip->languagesString(), frame, 5, y + 18);
    const platform::defaults::Defaults& defaults = _dataSource->defaults();
    if (defaults.boolean(QStringLiteral("Display Date Time"))) {
        // The file's date is read from disk at each paint, but only while the option is on. A
        // missing file has no valid date and so gets no text.
        const QDateTime modified = QFileInfo(clip->path()).lastModified();
        const QString text = calendarDate(modified, defaults.string(QStringLiteral("Date Time Format")));
        painter->drawText(QRectF(x + 3, y + 18, w - 60, std::min(h, 32.0)), Qt::AlignLeft | Qt::AlignTop, text);
    }
    if (clip->hasInPoint()) {
        drawImage(*painter, mInPointImage, x + w - 152, y + h - 3, 0.7);
        drawText(*painter, clip->inPointString(), x + w - 142, y + h - 15);
    }
    if (clip->hasOutPoint()) {
        drawImage(*painter, mOutPointImage, x + w - 13, y + h - 3, 0.7);
        drawText(*painter, clip->outPointString(), x + w - 75, y + h - 15);
    }

    // The left edge of the next badge; each one drawn moves it on by 20, so absent badges leave no
    // gap. With x at 0 and all present they stand at 3, 23, 43 and 63; without an end behaviour
    // the action mark moves to 3.
    double badge = x + 3;
    const QImage* behaviour = nullptr;
    switch (clip->playbackMode()) {
    case playout::kClipEndStop: behaviour = &mStopImage; break;
    case playout::kClipEndHoldLastFrame: behaviour = &mHoldLastFrameImage; break;
    case playout::kClipEndNextClip: behaviour = &mSkipToNextImage; break;
    case playout::kClipEndLoop: behaviour = &mLoopImage; break;
    // Any other mode leaves the pointer null and draws no badge.
    default: break;
    }
    if (behaviour != nullptr) {
        drawImage(*painter, *behaviour, badge, y + h - 1, 0.7);
        badge += 20;
    }
    if (!clip->actions().empty()) {
        drawImage(*painter, mActionImage, badge, y + h - 1, 0.7);
        badge += 20;
    }
    // Both sizes must be set; one alone gives no mark.
    if (clip->horizontalSize() != 0 && clip->verticalSize() != 0) {
        drawImage(*painter, mResizeImage, badge, y + h - 1, 0.7);
        badge += 20;
    }
    if (clip->hasMIDIInfo()) {
        drawImage(*painter, mMIDIImage, badge, y + h, 0.7);
        drawText(*painter, clip->MIDIInfoString(), badge + 20, y + h - 15);
    }
    painter->restore();
}
