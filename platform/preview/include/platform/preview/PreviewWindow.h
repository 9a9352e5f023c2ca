#pragma once
// The window of a "Preview Window" driver: the latest frame of the driver's session, converted
// to RGB on the main thread and painted scaled to the window with the picture's aspect kept
// (black around it). Closing the window hides it and never quits the program; the next session
// shows it again. Main thread only.
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <memory>

#include "platform/videoout/VideoOut.h"

class QTimer;

namespace platform::preview {

class LatestFrame;

class PreviewWindow : public QWidget {
    Q_OBJECT
public:
    PreviewWindow();
    ~PreviewWindow() override;

    // The picture last taken from a session: the frame converted to RGB at the size it is shown
    // (at most the frame's own size); null before the first frame.
    QImage shownImage() const { return image_; }
    // Frames taken from sessions and converted (frames the output published faster than the
    // window looks are passed over).
    std::uint64_t framesShown() const { return framesShown_; }
    // True while a session of the driver runs.
    bool sessionRunning() const { return frames_ != nullptr; }

    // Called by the driver on the main thread when a session begins and ends.
    void beginSession(std::shared_ptr<LatestFrame> frames, const QString& modeName, double displayAspect,
                      int pollMilliseconds);
    void endSession(const std::shared_ptr<LatestFrame>& frames);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect pictureRect() const;
    void takeLatest();

    std::shared_ptr<LatestFrame> frames_;
    QTimer* poll_ = nullptr;
    QImage image_;
    double displayAspect_ = 16.0 / 9.0;
    std::uint64_t framesShown_ = 0;
};

// The window of a "Preview Window" driver; nullptr before its first session began in a program
// with a QApplication, or for another driver. Main thread.
PreviewWindow* previewWindowOf(const videoout::Driver& driver);

}  // namespace platform::preview
