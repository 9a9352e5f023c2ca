/*
 * Paints the pictures with QPainter into square transparent images and hands them out by name. The
 * shape functions place their points as fractions of the side length s, so one shape serves both
 * the 32 and the 14 pixel pictures. makeAll() pairs each name with a shape, a colour and a size,
 * and make() supplies the image and the painter for it. The first playlistArtwork() call builds
 * the whole table; later calls look names up in it.
 */
#include "PlaylistArtwork.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <functional>

namespace playout {

namespace {

using Draw = std::function<void(QPainter&, double s)>;

const QColor kGreen(40, 170, 60), kOrange(240, 150, 20), kRed(210, 30, 30), kGrey(90, 90, 90), kBlue(30, 100, 220);

void playShape(QPainter& p, double s, const QColor& c) {
    p.setBrush(c);
    p.setPen(QPen(c.darker(140), s / 16));
    p.drawPolygon(QPolygonF({QPointF(s * 0.25, s * 0.15), QPointF(s * 0.85, s * 0.5), QPointF(s * 0.25, s * 0.85)}));
}

void pauseShape(QPainter& p, double s, const QColor& c) {
    // A new QPainter outlines with a black pen, so the pen is switched off to leave plain filled
    // bars.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRect(QRectF(s * 0.2, s * 0.15, s * 0.22, s * 0.7));
    p.drawRect(QRectF(s * 0.58, s * 0.15, s * 0.22, s * 0.7));
}

void stopShape(QPainter& p, double s, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRect(QRectF(s * 0.2, s * 0.2, s * 0.6, s * 0.6));
}

void offlineShape(QPainter& p, double s, const QColor& c) {
    p.setBrush(Qt::white);
    p.setPen(QPen(c, s / 8));
    // The pen straddles the circle's edge: with a radius of 0.4 s and half the pen at 0.0625 s,
    // the ring reaches 0.4625 s from the centre and stays inside the image.
    p.drawEllipse(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8));
    p.drawLine(QPointF(s * 0.3, s * 0.3), QPointF(s * 0.7, s * 0.7));
    p.drawLine(QPointF(s * 0.7, s * 0.3), QPointF(s * 0.3, s * 0.7));
}

void lockShape(QPainter& p, double s, const QColor& c) {
    p.setPen(QPen(c, s / 10));
    p.setBrush(Qt::NoBrush);
    // drawArc() counts in sixteenths of a degree, counterclockwise from three o'clock, so 0 to 180
    // * 16 is the upper half. It ends at 0.325 s, the middle of its rectangle, where the two legs
    // take over down to the body.
    p.drawArc(QRectF(s * 0.3, s * 0.1, s * 0.4, s * 0.45), 0, 180 * 16);
    p.drawLine(QPointF(s * 0.3, s * 0.33), QPointF(s * 0.3, s * 0.45));
    p.drawLine(QPointF(s * 0.7, s * 0.33), QPointF(s * 0.7, s * 0.45));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(s * 0.18, s * 0.45, s * 0.64, s * 0.45), s * 0.06, s * 0.06);
}

void holdShape(QPainter& p, double s, const QColor& c) {
    p.setPen(QPen(c, s / 10));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(s * 0.15, s * 0.2, s * 0.7, s * 0.6));
    pauseShape(p, s * 0.6, c);
}

void nextShape(QPainter& p, double s, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF({QPointF(s * 0.15, s * 0.2), QPointF(s * 0.6, s * 0.5), QPointF(s * 0.15, s * 0.8)}));
    p.drawRect(QRectF(s * 0.65, s * 0.2, s * 0.15, s * 0.6));
}

void loopShape(QPainter& p, double s, const QColor& c) {
    p.setPen(QPen(c, s / 8));
    p.setBrush(Qt::NoBrush);
    // The arc starts at the top (90 degrees) and runs 300 degrees counterclockwise, to 30 degrees.
    // The gap left at the upper right takes the arrowhead, whose tip lies at the height of the
    // arc's top.
    p.drawArc(QRectF(s * 0.15, s * 0.15, s * 0.7, s * 0.7), 90 * 16, 300 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF({QPointF(s * 0.45, s * 0.02), QPointF(s * 0.7, s * 0.15), QPointF(s * 0.45, s * 0.3)}));
}

void pointShape(QPainter& p, double s, const QColor& c, bool in) {
    p.setPen(QPen(c, s / 8));
    const double x = in ? s * 0.3 : s * 0.7;
    p.drawLine(QPointF(x, s * 0.1), QPointF(x, s * 0.9));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // d mirrors the arrow: the in point has its bar at 0.3 s and the tip at 0.75 s, the out point
    // its bar at 0.7 s and the tip at 0.25 s.
    const double d = in ? 1 : -1;
    p.drawPolygon(QPolygonF({QPointF(x, s * 0.3), QPointF(x + d * s * 0.45, s * 0.5), QPointF(x, s * 0.7)}));
}

void midiShape(QPainter& p, double s, const QColor& c) {
    p.setPen(QPen(c, s / 12));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(s * 0.08, s * 0.08, s * 0.84, s * 0.84));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const double r = s * 0.08;
    for (const QPointF& pin : {QPointF(0.3, 0.4), QPointF(0.7, 0.4), QPointF(0.5, 0.3), QPointF(0.35, 0.62),
                               QPointF(0.65, 0.62)})
        p.drawEllipse(QPointF(pin.x() * s, pin.y() * s), r, r);
}

void actionShape(QPainter& p, double s, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF({QPointF(s * 0.55, s * 0.05), QPointF(s * 0.2, s * 0.55), QPointF(s * 0.48, s * 0.55),
                             QPointF(s * 0.4, s * 0.95), QPointF(s * 0.8, s * 0.4), QPointF(s * 0.52, s * 0.4)}));
}

void resizeShape(QPainter& p, double s, const QColor& c) {
    p.setPen(QPen(c, s / 10));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8));
    // The inner frame shares the left and bottom edges of the outer one, and the diagonal leads
    // from it towards the free upper right corner.
    p.drawRect(QRectF(s * 0.1, s * 0.45, s * 0.45, s * 0.45));
    p.drawLine(QPointF(s * 0.5, s * 0.5), QPointF(s * 0.85, s * 0.15));
}

QImage make(int size, const Draw& draw) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A QImage made from a size has undefined pixels, so it has to be cleared before antialiased
    // edges blend into it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // size becomes a double here, so a pen width such as s / 16 is 0.875 at size 14 and not an
    // integer division giving 0.
    draw(p, size);
    return image;
}

QHash<QString, QImage> makeAll() {
    constexpr int kState = 32, kMark = 14, kSmall = 14;
    QHash<QString, QImage> all;
    // The names ending in .tif are plain keys; no file is read.
    all.insert(QStringLiteral("Playing.tif"), make(kState, [](QPainter& p, double s) { playShape(p, s, kGreen); }));
    all.insert(QStringLiteral("Paused.tif"), make(kState, [](QPainter& p, double s) { pauseShape(p, s, kOrange); }));
    all.insert(QStringLiteral("Offline.tif"), make(kState, [](QPainter& p, double s) { offlineShape(p, s, kRed); }));
    all.insert(QStringLiteral("Locked.tif"), make(kState, [](QPainter& p, double s) { lockShape(p, s, kGrey); }));
    all.insert(QStringLiteral("MIDI.tif"), make(kMark, [](QPainter& p, double s) { midiShape(p, s, kBlue); }));
    all.insert(QStringLiteral("In Point.tif"), make(kMark, [](QPainter& p, double s) { pointShape(p, s, kBlue, true); }));
    all.insert(QStringLiteral("Out Point.tif"),
               make(kMark, [](QPainter& p, double s) { pointShape(p, s, kBlue, false); }));
    all.insert(QStringLiteral("HoldLastFrame.tif"), make(kMark, [](QPainter& p, double s) { holdShape(p, s, kGrey); }));
    all.insert(QStringLiteral("Stop.tif"), make(kMark, [](QPainter& p, double s) { stopShape(p, s, kRed); }));
    all.insert(QStringLiteral("SkipToNext.tif"), make(kMark, [](QPainter& p, double s) { nextShape(p, s, kGrey); }));
    all.insert(QStringLiteral("Loop.tif"), make(kMark, [](QPainter& p, double s) { loopShape(p, s, kGrey); }));
    all.insert(QStringLiteral("Action.tif"), make(kMark, [](QPainter& p, double s) { actionShape(p, s, kOrange); }));
    all.insert(QStringLiteral("Resize.tif"), make(kMark, [](QPainter& p, double s) { resizeShape(p, s, kGrey); }));

    // These keys have to match statusImageNames() letter for letter, or looking up a status
    // picture gives a null image.
    all.insert(QStringLiteral("PlayingSmall"), make(kSmall, [](QPainter& p, double s) { playShape(p, s, kGreen); }));
    all.insert(QStringLiteral("LockedSmall"), make(kSmall, [](QPainter& p, double s) { lockShape(p, s, kGrey); }));
    all.insert(QStringLiteral("PausedSmall"), make(kSmall, [](QPainter& p, double s) { pauseShape(p, s, kOrange); }));
    all.insert(QStringLiteral("OfflineSmall"), make(kSmall, [](QPainter& p, double s) { offlineShape(p, s, kRed); }));
    all.insert(QStringLiteral("HoldLastFrameSmall"), make(kSmall, [](QPainter& p, double s) { holdShape(p, s, kGrey); }));
    all.insert(QStringLiteral("LoopSmall"), make(kSmall, [](QPainter& p, double s) { loopShape(p, s, kGrey); }));
    all.insert(QStringLiteral("SkipToNextSmall"), make(kSmall, [](QPainter& p, double s) { nextShape(p, s, kGrey); }));
    all.insert(QStringLiteral("StopSmall"), make(kSmall, [](QPainter& p, double s) { stopShape(p, s, kRed); }));
    return all;
}

}  // namespace

QImage playlistArtwork(const QString& name) {
    // The static is initialised once, even if two threads get here together. value() returns a
    // default QImage for an unknown key, and a found one shares its pixels with the table until
    // the copy is changed.
    static const QHash<QString, QImage> all = makeAll();
    return all.value(name);
}

const QStringList& statusImageNames() {
    static const QStringList names = {
        QStringLiteral("PlayingSmall"),       QStringLiteral("LockedSmall"),     QStringLiteral("PausedSmall"),
        QStringLiteral("OfflineSmall"),       QStringLiteral("HoldLastFrameSmall"), QStringLiteral("LoopSmall"),
        QStringLiteral("SkipToNextSmall"),    QStringLiteral("StopSmall")};
    return names;
}

}  // namespace playout
