/*
 * Paints two fixed thumbnails from plain shapes and hands them out by exact name. The first
 * request for a picture paints it into a function-local static and later requests return the same
 * image; QImage shares pixels until a copy is modified, so a caller changing its own leaves the
 * stored one intact.
 */
#include "ClipStockPictures.h"

#include <QPainter>
#include <QPainterPath>

namespace playout {

namespace {

QImage blank(QColor background) {
    QImage image(kThumbnailWidth, kThumbnailHeight, QImage::Format_RGB32);
    image.fill(background);
    return image;
}

// A grey frame with a white question mark.
QImage drawQuestionMark() {
    QImage image = blank(QColor(96, 96, 96));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    QPainterPath hook;
    hook.arcMoveTo(QRectF(28, 8, 24, 22), 160);
    // Angles run counterclockwise from three o'clock, so sweeping -250 from 160 goes clockwise
    // over the top to -90, the ellipse's bottom at (40, 30), where the stem begins.
    hook.arcTo(QRectF(28, 8, 24, 22), 160, -250);
    hook.lineTo(40, 38);
    p.drawPath(hook);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(40, 49), 3.5, 3.5);
    return image;
}

// A dark frame of film with its sprocket holes, crossed out in red.
QImage drawOffline() {
    QImage image = blank(QColor(40, 40, 40));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 200, 200));
    // The holes start at x = 4, 14 and so on to 74, so the eighth still ends inside the 80-pixel
    // width.
    for (int x = 4; x < kThumbnailWidth; x += 10) {
        p.drawRect(x, 3, 5, 5);
        p.drawRect(x, kThumbnailHeight - 8, 5, 5);
    }
    p.setBrush(QColor(90, 90, 110));
    p.drawRect(8, 12, kThumbnailWidth - 16, kThumbnailHeight - 24);
    p.setPen(QPen(QColor(220, 30, 30), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(16, 14), QPointF(kThumbnailWidth - 16, kThumbnailHeight - 14));
    p.drawLine(QPointF(kThumbnailWidth - 16, 14), QPointF(16, kThumbnailHeight - 14));
    return image;
}

}  // namespace

QImage applicationImage(const QString& name) {
    if (name == QLatin1String("QuestionMark")) {
        static const QImage picture = drawQuestionMark();
        return picture;
    }
    if (name == QLatin1String("Offline")) {
        static const QImage picture = drawOffline();
        return picture;
    }
    return QImage();
}

}  // namespace playout
