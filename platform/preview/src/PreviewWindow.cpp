#include "platform/preview/PreviewWindow.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <vector>

#include "platform/preview/LatestFrame.h"
#include "platform/preview/PreviewOutput.h"

namespace platform::preview {

namespace vo = platform::videoout;

namespace {

// Y'CbCr (video range) to R'G'B' in 1/4096 steps: BT.601 for standard definition, BT.709 for
// the high-definition standards.
struct YCbCrMatrix {
    int y, crR, cbG, crG, cbB;
};
constexpr YCbCrMatrix kBT601{4769, 6537, -1605, -3330, 8263};
constexpr YCbCrMatrix kBT709{4769, 7343, -873, -2183, 8652};

inline int clampByte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

inline QRgb rgbFromYCbCr(const YCbCrMatrix& m, int y, int cb, int cr) {
    const int luma = (y - 16) * m.y + 2048;
    cb -= 128;
    cr -= 128;
    return qRgb(clampByte((luma + m.crR * cr) >> 12), clampByte((luma + m.cbG * cb + m.crG * cr) >> 12),
                clampByte((luma + m.cbB * cb) >> 12));
}

// Nearest source sample for each of `to` positions over `from`.
std::vector<int> sampleMap(int from, int to) {
    std::vector<int> map(static_cast<std::size_t>(to));
    for (int i = 0; i < to; ++i)
        map[static_cast<std::size_t>(i)] =
            std::min(from - 1, static_cast<int>((static_cast<long long>(2 * i + 1) * from) / (2LL * to)));
    return map;
}

// The frame into `image` (its size given): every pixel of the image from its nearest frame pixel.
void convert(const LatestFrame::Frame& f, QImage& image) {
    const std::vector<int> xs = sampleMap(f.width, image.width());
    const std::vector<int> ys = sampleMap(f.height, image.height());
    const YCbCrMatrix& matrix = f.height >= 720 ? kBT709 : kBT601;
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* row = f.pixels + static_cast<std::ptrdiff_t>(ys[static_cast<std::size_t>(y)]) * f.rowBytes;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        if (f.pixelFormat == vo::kPixel2vuy) {
            for (int x = 0; x < image.width(); ++x) {
                const int sx = xs[static_cast<std::size_t>(x)];
                const std::uint8_t* pair = row + static_cast<std::ptrdiff_t>(sx & ~1) * 2;  // Cb Y0 Cr Y1
                out[x] = rgbFromYCbCr(matrix, pair[(sx & 1) != 0 ? 3 : 1], pair[0], pair[2]);
            }
        } else {
            for (int x = 0; x < image.width(); ++x) {
                const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(xs[static_cast<std::size_t>(x)]) * 4;  // A R G B
                out[x] = qRgb(p[1], p[2], p[3]);
            }
        }
    }
}

}  // namespace

PreviewWindow::PreviewWindow() {
    setWindowTitle(QString::fromLatin1(kPreviewOutputName));
    // A preview is no document: closing it hides it and never ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(160, 90);
    resize(960, 540);
    poll_ = new QTimer(this);
    poll_->setTimerType(Qt::PreciseTimer);
    connect(poll_, &QTimer::timeout, this, &PreviewWindow::takeLatest);
}

PreviewWindow::~PreviewWindow() = default;

void PreviewWindow::beginSession(std::shared_ptr<LatestFrame> frames, const QString& modeName, double displayAspect,
                                 int pollMilliseconds) {
    const bool first = image_.isNull() && !isVisible() && framesShown_ == 0;
    frames_ = std::move(frames);
    if (displayAspect > 0) displayAspect_ = displayAspect;
    setWindowTitle(QStringLiteral("%1 (%2)").arg(QString::fromLatin1(kPreviewOutputName), modeName));
    if (first) {
        // Half of a full-HD picture, in the picture's shape.
        const int height = 540;
        resize(static_cast<int>(height * displayAspect_ + 0.5), height);
    }
    poll_->start(pollMilliseconds);
    show();
}

void PreviewWindow::endSession(const std::shared_ptr<LatestFrame>& frames) {
    if (frames_ != frames) return;
    takeLatest();  // the session's last frame is kept for the next show
    frames_.reset();
    poll_->stop();
    // The output went elsewhere (another device chosen, or none): the window closes, unless a
    // session begins at once (the output rebuilt on this device: its begin is already queued).
    QTimer::singleShot(0, this, [this] {
        if (!frames_) hide();
    });
}

QRect PreviewWindow::pictureRect() const {
    const int w = width(), h = height();
    if (w <= 0 || h <= 0) return {};
    int pw = w, ph = static_cast<int>(w / displayAspect_ + 0.5);
    if (ph > h) {
        ph = h;
        pw = static_cast<int>(h * displayAspect_ + 0.5);
    }
    return {(w - pw) / 2, (h - ph) / 2, std::max(pw, 1), std::max(ph, 1)};
}

void PreviewWindow::takeLatest() {
    if (!frames_) return;
    const LatestFrame::Frame* frame = frames_->takeLatest();
    if (frame == nullptr || frame->width <= 0 || frame->height <= 0) return;
    // Converted and scaled in one pass at the size it is shown (each pixel from its nearest frame
    // pixel), so that painting only copies it: the work on the main thread follows the window,
    // not the standard, and no other thread is asked to scale.
    const QSize shown = pictureRect().size() * devicePixelRatio();
    const QSize size(std::max(shown.width(), 1), std::max(shown.height(), 1));
    if (image_.size() != size || image_.format() != QImage::Format_RGB32) image_ = QImage(size, QImage::Format_RGB32);
    if (image_.isNull()) return;
    convert(*frame, image_);
    ++framesShown_;
    update();
}

void PreviewWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (image_.isNull()) return;
    const QRect target = pictureRect();
    if (image_.size() == target.size() * devicePixelRatio()) {
        image_.setDevicePixelRatio(devicePixelRatio());
        painter.drawImage(target.topLeft(), image_);
    } else {
        painter.drawImage(target, image_);  // resized since: until the next frame
    }
}

}  // namespace platform::preview
