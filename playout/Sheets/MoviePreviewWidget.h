#pragma once
// The movie preview of the sheets: a clip by its path, its picture at the current time over a
// controller bar (play/pause, a position slider, the time), seeking and time in the movie's own
// time units. Pictures are decoded on a thread of the widget's own; while one is being decoded
// only the latest time asked for waits, so a slow decoder drops frames rather than lagging.
// While it plays, the movie's sound is decoded on a second thread and queued on a small stereo
// stream of the desktop's default output, placed on that stream's timeline where the picture
// clock is; a stop, a seek or another movie drops what is queued. Without a default output the
// preview is silent. With a keyboard delegate (the sheets' previews) keys go to it first and
// then on to the sheet (NonKeyMovieView); without one (the clip inspector's preview) the keys
// are the preview's own, as in any movie view: Space plays or stops it, Escape stops it, and no
// key reaches the playlist.
#include <QImage>
#include <QTimer>
#include <QElapsedTimer>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "DocumentSheets.h"
#include "NonKeyMovieView.h"

class QLabel;
class QSlider;
class QPushButton;

#include "platform/movie/MoviePoster.h"

namespace platform::audioout {
class PreviewStream;
}

class MoviePreviewWidget : public NonKeyMovieView, public playout::SheetMoviePreview {
    Q_OBJECT
public:
    explicit MoviePreviewWidget(QWidget* parent = nullptr);
    ~MoviePreviewWidget() override;

    // ---- SheetMoviePreview ----
    void setMoviePath(const QString& path) override;
    std::int64_t currentTime() const override { return _currentTime; }
    void setCurrentTime(std::int64_t time) override;
    void stop() override;

    bool hasMovie() const { return _movie != nullptr; }
    std::int32_t timeScale() const;
    std::int64_t duration() const;
    void play();
    bool isPlaying() const { return _playTimer.isActive(); }
    // The picture shown now (null without a movie or before the first one is decoded).
    QImage picture() const { return _picture; }
    // The time of the picture shown now, movie units; -1 before the first.
    std::int64_t pictureTime() const { return _pictureTime; }
    // The size a picture is decoded at: the movie's shape (pixel aspect included) fitted into the
    // picture area, which shows black around it.
    QSize pictureSize() const;

    // The sound's gain, as a clip's volume: 0 silent, 1 as recorded, above 1 louder.
    void setVolume(float volume);
    float volume() const { return _volume; }
    // Where the sound goes. Without a stream given here, one on the desktop's default output is
    // opened at each play and closed at the stop; a stream given (a stepped one) is kept.
    void setSoundStream(std::shared_ptr<platform::audioout::PreviewStream> stream);

signals:
    void currentTimeChanged(std::int64_t time);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void requestPicture(std::int64_t time);
    void decodeLoop();
    void pictureDecoded();
    void tick();
    void moveTo(std::int64_t time);
    void showTime();
    void startSound();
    void stopSound();
    void soundLoop();

    std::shared_ptr<const platform::movie::MovieFile> _movie;
    double _displayAspect = 0.0;  // the picture's width over its height as shown; 0 without one
    std::int64_t _currentTime = 0;
    QImage _picture;
    std::int64_t _pictureTime = -1;
    QLabel* _pictureLabel;
    QPushButton* _playButton;
    QSlider* _slider;
    QLabel* _timeLabel;
    QTimer _playTimer;
    QElapsedTimer _playClock;
    std::int64_t _playStart = 0;

    // The decoding thread: one waiting request (the latest), answered on the main thread.
    std::mutex _lock;
    std::condition_variable _wake;
    struct Request {
        std::shared_ptr<const platform::movie::MovieFile> movie;
        std::int64_t time;
        std::uint64_t generation;
        int width, height;
    };
    std::optional<Request> _request;
    struct Decoded {
        platform::movie::PosterPicture picture;
        std::int64_t time = 0;
        std::uint64_t generation = 0;
    };
    std::optional<Decoded> _decoded;  // the latest picture, waiting for the main thread
    bool _decoding = false;            // the thread is decoding a picture
    QTimer _pollTimer;
    bool _quit = false;
    std::uint64_t _generation = 0;
    std::thread _decoder;

    // The sound: a stream while playing, and its thread (started at the first play) fed the
    // latest start under _lock. Every start and stop moves the sound generation on; the thread
    // drops the sound of an older one.
    float _volume = 1.0f;
    std::shared_ptr<platform::audioout::PreviewStream> _sound;
    bool _soundGiven = false;
    struct SoundRequest {
        std::shared_ptr<const platform::movie::MovieFile> movie;
        std::shared_ptr<platform::audioout::PreviewStream> stream;
        std::int64_t time = 0;  // movie units
        std::uint64_t at = 0;   // the stream position that time plays at
    };
    std::optional<SoundRequest> _soundRequest;
    std::uint64_t _soundGeneration = 0;
    std::condition_variable _soundWake;
    std::thread _soundThread;
};
