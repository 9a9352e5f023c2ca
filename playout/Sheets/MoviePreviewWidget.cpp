#include "MoviePreviewWidget.h"

#include <pthread.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/movie/MovieFile.h"
#include "platform/movie/MoviePoster.h"

namespace {
constexpr int kPictureWidth = 320, kPictureHeight = 180;
constexpr int kPlayInterval = 40;  // ms between pictures while playing
constexpr int kPollInterval = 10;  // ms between looks for a decoded picture
}  // namespace

MoviePreviewWidget::MoviePreviewWidget(QWidget* parent) : NonKeyMovieView(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _pictureLabel = new QLabel(this);
    _pictureLabel->setMinimumSize(kPictureWidth, kPictureHeight);
    _pictureLabel->setAlignment(Qt::AlignCenter);
    _pictureLabel->setStyleSheet(QStringLiteral("background: black;"));
    layout->addWidget(_pictureLabel, 1);
    auto* bar = new QHBoxLayout;
    _playButton = new QPushButton(QStringLiteral("Play"), this);
    _playButton->setAutoDefault(false);
    _playButton->setFocusPolicy(Qt::NoFocus);
    _slider = new QSlider(Qt::Horizontal, this);
    _slider->setFocusPolicy(Qt::NoFocus);
    _timeLabel = new QLabel(this);
    _timeLabel->setMinimumWidth(70);
    bar->addWidget(_playButton);
    bar->addWidget(_slider, 1);
    bar->addWidget(_timeLabel);
    layout->addLayout(bar);

    connect(_playButton, &QPushButton::clicked, this, [this] {
        if (isPlaying())
            stop();
        else
            play();
    });
    connect(_slider, &QSlider::valueChanged, this, [this](int value) {
        if (_movie == nullptr || duration() <= 0) return;
        setCurrentTime(static_cast<std::int64_t>(static_cast<double>(value) / _slider->maximum() * duration()));
    });
    _playTimer.setInterval(kPlayInterval);
    connect(&_playTimer, &QTimer::timeout, this, &MoviePreviewWidget::tick);
    _pollTimer.setInterval(kPollInterval);
    connect(&_pollTimer, &QTimer::timeout, this, &MoviePreviewWidget::pictureDecoded);
    _decoder = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "movie preview");
        decodeLoop();
    });
    setMoviePath(QString());
}

MoviePreviewWidget::~MoviePreviewWidget() {
    {
        std::lock_guard lock(_lock);
        _quit = true;
    }
    _wake.notify_all();
    _decoder.join();
}

std::int32_t MoviePreviewWidget::timeScale() const { return _movie != nullptr ? _movie->timeScale() : 0; }

std::int64_t MoviePreviewWidget::duration() const { return _movie != nullptr ? _movie->duration() : 0; }

void MoviePreviewWidget::setMoviePath(const QString& path) {
    stop();
    _movie.reset();
    {
        std::lock_guard lock(_lock);
        ++_generation;
        _request.reset();
        _decoded.reset();
    }
    if (!path.isEmpty()) {
        std::unique_ptr<platform::movie::MovieFile> movie;
        if (platform::movie::MovieFile::open(path.toStdString(), movie) == platform::movie::kMovieOk &&
            movie->timeScale() > 0)
            _movie = std::move(movie);
    }
    _currentTime = 0;
    _picture = QImage();
    _pictureTime = -1;
    _pictureLabel->clear();
    _playButton->setEnabled(_movie != nullptr);
    _slider->setEnabled(_movie != nullptr);
    {
        const QSignalBlocker blocker(_slider);
        _slider->setRange(0, 1000);
        _slider->setValue(0);
    }
    showTime();
    if (_movie != nullptr) requestPicture(0);
}

void MoviePreviewWidget::setCurrentTime(std::int64_t time) {
    moveTo(time);
    if (isPlaying()) {
        _playStart = _currentTime;
        _playClock.restart();
    }
}

void MoviePreviewWidget::moveTo(std::int64_t time) {
    if (_movie == nullptr) return;
    _currentTime = std::clamp<std::int64_t>(time, 0, std::max<std::int64_t>(0, duration()));
    {
        const QSignalBlocker blocker(_slider);
        _slider->setValue(duration() > 0 ? static_cast<int>(_currentTime * _slider->maximum() / duration()) : 0);
    }
    showTime();
    requestPicture(_currentTime);
    emit currentTimeChanged(_currentTime);
}

void MoviePreviewWidget::play() {
    if (_movie == nullptr) return;
    if (_currentTime >= duration()) _currentTime = 0;
    _playStart = _currentTime;
    _playClock.start();
    _playTimer.start();
    _playButton->setText(QStringLiteral("Pause"));
}

void MoviePreviewWidget::stop() {
    _playTimer.stop();
    _playButton->setText(QStringLiteral("Play"));
}

void MoviePreviewWidget::tick() {
    if (_movie == nullptr) return stop();
    const std::int64_t now = _playStart + _playClock.elapsed() * timeScale() / 1000;
    moveTo(now);
    if (now >= duration()) stop();
}

void MoviePreviewWidget::showTime() {
    const std::int32_t scale = timeScale();
    const double seconds = scale > 0 ? static_cast<double>(_currentTime) / scale : 0.0;
    _timeLabel->setText(QString::number(seconds, 'f', 2));
}

void MoviePreviewWidget::requestPicture(std::int64_t time) {
    {
        std::lock_guard lock(_lock);
        _request = Request{_movie, time, _generation, kPictureWidth, kPictureHeight};
    }
    _wake.notify_one();
    if (!_pollTimer.isActive()) _pollTimer.start();
}

void MoviePreviewWidget::decodeLoop() {
    for (;;) {
        Request request;
        {
            std::unique_lock lock(_lock);
            _wake.wait(lock, [&] { return _quit || _request.has_value(); });
            if (_quit) return;
            request = std::move(*_request);
            _request.reset();
            _decoding = true;
        }
        if (request.movie == nullptr) {
            std::lock_guard lock(_lock);
            _decoding = false;
            continue;
        }
        Decoded decoded;
        decoded.time = request.time;
        decoded.generation = request.generation;
        if (platform::movie::moviePosterPicture(*request.movie, request.time, request.width, request.height,
                                                decoded.picture) != platform::movie::kMovieOk)
            decoded.picture = {};
        // Plain bytes cross to the main thread, which looks for them on its own timer (no call
        // into Qt from this thread); the picture is made there.
        {
            std::lock_guard lock(_lock);
            _decoded = std::move(decoded);
            _decoding = false;
        }
    }
}

void MoviePreviewWidget::pictureDecoded() {
    std::optional<Decoded> decoded;
    {
        std::lock_guard lock(_lock);
        decoded.swap(_decoded);
        // Nothing more to look for: none asked, none being decoded.
        if (!_request && !_decoding) _pollTimer.stop();
        if (!decoded || decoded->generation != _generation) return;
    }
    const platform::movie::PosterPicture& poster = decoded->picture;
    QImage image;
    if (poster.width > 0 && poster.height > 0) {
        image = QImage(poster.width, poster.height, QImage::Format_ARGB32);
        for (int y = 0; y < poster.height; ++y) {
            const std::uint8_t* row = poster.argb.data() + static_cast<std::size_t>(y) * poster.width * 4;
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < poster.width; ++x)
                out[x] = qRgba(row[x * 4 + 1], row[x * 4 + 2], row[x * 4 + 3], row[x * 4]);
        }
    }
    _picture = std::move(image);
    _pictureTime = decoded->time;
    _pictureLabel->setPixmap(_picture.isNull() ? QPixmap() : QPixmap::fromImage(_picture));
}
