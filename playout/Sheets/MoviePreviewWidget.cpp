#include "MoviePreviewWidget.h"

#include <pthread.h>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/audioout/AudioOutput.h"
#include "platform/audioout/PreviewStream.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MoviePoster.h"
#include "platform/movie/SoundDecoder.h"
#include "platform/movie/VideoDecoder.h"

namespace {
constexpr int kPictureWidth = 320, kPictureHeight = 180;
constexpr int kPlayInterval = 40;  // ms between pictures while playing
constexpr int kPollInterval = 10;  // ms between looks for a decoded picture
constexpr std::size_t kSoundChunk = 1024;       // frames decoded at a time
constexpr std::uint64_t kSoundLead = 4096;      // frames queued ahead of the device at most
constexpr auto kSoundWait = std::chrono::milliseconds(5);  // between looks for room

namespace pm = platform::movie;

const pm::MovieTrack* soundTrackOf(const pm::MovieFile& movie) {
    return movie.indexedTrack(1, pm::fourcc("soun"), pm::TrackSelection::EnabledOnly);
}

// A movie's first enabled sound track from a movie time on, as stereo at the output rate:
// its samples read packet by packet and decoded, the frames before the time dropped.
class SoundReader {
public:
    // False when the movie has no sound from there on or it cannot be decoded.
    bool start(const pm::MovieFile& movie, std::int64_t movieTime) {
        movie_ = &movie;
        track_ = soundTrackOf(movie);
        if (track_ == nullptr || track_->mediaTimeScale() <= 0) return false;
        const std::int64_t media = track_->trackTimeToMediaTime(movieTime, movie.timeScale());
        if (media < 0 || !fetch(media)) return false;
        // The first packet starts at or before the time asked for.
        skip_ = static_cast<std::uint64_t>((media - firstTime_) * platform::audioout::kDeviceSampleRate /
                                           track_->mediaTimeScale());
        int error = 0;
        pm::SoundOutputFormat format;
        format.sampleRate = platform::audioout::kDeviceSampleRate;
        decoder_ = pm::SoundDecoder::open(track_->codecParameters(), format, &error);
        return decoder_ != nullptr;
    }

    // Up to `frames` frames into `out`; 0 once the sound has ended (or cannot go on).
    std::size_t read(float* out, std::size_t frames) {
        for (int refused = 0; refused < 8;) {
            const pm::FillResult r = decoder_->fillBuffer(&SoundReader::input, this, out, frames);
            if (r.error == pm::kSoundDecodeCorruptInput) {
                ++refused;  // a bad packet: decoding goes on with the next
                continue;
            }
            if (r.error != pm::kSoundDecodeOK) return 0;
            if (r.framesWritten == 0) {
                if (!r.stillHoldsInput) return 0;
                continue;
            }
            if (skip_ == 0) return r.framesWritten;
            const std::size_t dropped = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, r.framesWritten));
            skip_ -= dropped;
            if (dropped < r.framesWritten) {
                std::copy(out + 2 * dropped, out + 2 * r.framesWritten, out);
                return r.framesWritten - dropped;
            }
        }
        return 0;
    }

private:
    // The sample references from `mediaTime` on; false past the end.
    bool fetch(std::int64_t mediaTime) {
        refs_.clear();
        ref_ = 0;
        piece_ = 0;
        if (track_->sampleReferences(mediaTime, 64, refs_, firstTime_) != pm::kMovieOk || refs_.empty()) return false;
        nextTime_ = firstTime_;
        for (const pm::SampleReference& r : refs_)
            nextTime_ += static_cast<std::int64_t>(r.sampleCount) * r.durationPerSample;
        return true;
    }

    static bool input(void* context, pm::SoundInputFrame* frame) { return static_cast<SoundReader*>(context)->next(frame); }

    bool next(pm::SoundInputFrame* frame) {
        *frame = {};
        while (ref_ >= refs_.size())
            if (ended_ || !fetch(nextTime_)) {
                ended_ = true;
                return false;
            }
        const pm::SampleReference& r = refs_[ref_];
        std::uint64_t offset = r.offset;
        std::uint32_t size = r.size;
        std::uint64_t samples = r.sampleCount;
        if (track_->constantRateSound() && track_->samplesPerPacket() > 0) {
            // A run of constant-rate packets is handed over about 1,024 samples at a time.
            const std::uint32_t perPacket = track_->samplesPerPacket();
            const std::uint32_t packets = r.sampleCount / perPacket;
            const std::uint32_t group = perPacket >= 1024 ? 1 : 1024 / perPacket;
            const std::uint32_t n = std::min(group, packets - std::min(packets, piece_));
            offset = r.offset + static_cast<std::uint64_t>(piece_) * track_->bytesPerPacket();
            size = n * track_->bytesPerPacket();
            samples = static_cast<std::uint64_t>(n) * perPacket;
            piece_ += n;
            if (piece_ >= packets) {
                ++ref_;
                piece_ = 0;
            }
            if (n == 0) return next(frame);
        } else {
            ++ref_;
        }
        bytes_.resize(size);
        if (size == 0 || movie_->readMedia(offset, size, bytes_.data()) != pm::kMovieOk) {
            ended_ = true;
            return false;
        }
        frame->data = bytes_.data();
        frame->size = bytes_.size();
        frame->frames = static_cast<std::int64_t>(samples * r.durationPerSample *
                                                  track_->codecParameters().sampleRate / track_->mediaTimeScale());
        return true;
    }

    const pm::MovieFile* movie_ = nullptr;
    const pm::MovieTrack* track_ = nullptr;
    std::unique_ptr<pm::SoundDecoder> decoder_;
    std::vector<pm::SampleReference> refs_;
    std::size_t ref_ = 0;
    std::uint32_t piece_ = 0;  // packets of the current constant-rate reference handed over
    std::int64_t firstTime_ = 0;
    std::int64_t nextTime_ = 0;
    bool ended_ = false;
    std::vector<std::uint8_t> bytes_;
    std::uint64_t skip_ = 0;
};

// Pictures of a movie at one size, on the decoding thread. A track of sync samples only (the
// editing formats) keeps its decoder, its scaler and its picture from one picture to the next;
// any other is decoded from its sync sample for each picture.
class PictureDecoder {
public:
    int picture(const std::shared_ptr<const pm::MovieFile>& movie, std::int64_t time, int width, int height,
                pm::PosterPicture& out) {
        const pm::MovieTrack* track = movie->indexedTrack(1, pm::fourcc("vide"), pm::TrackSelection::EnabledOnly);
        if (track == nullptr || track->hasNonSyncSamples())
            return pm::moviePosterPicture(*movie, time, width, height, out);
        out = {};
        if (time < 0 || time >= movie->duration()) return pm::kPosterNoFrame;
        const std::int64_t target = track->trackTimeToMediaTime(time, movie->timeScale());
        std::int64_t first = 0;
        if (target < 0 || track->sampleReferences(target, 1, refs_, first) != pm::kMovieOk || refs_.empty())
            return pm::kPosterNoFrame;
        // A record may hold several samples of one size: the one holding the time.
        const pm::SampleReference& r = refs_.front();
        const std::uint32_t count = std::max<std::uint32_t>(1, r.sampleCount);
        const std::uint32_t size = r.size / count;
        const std::uint64_t index =
            r.durationPerSample > 0 ? std::min<std::uint64_t>((target - first) / r.durationPerSample, count - 1) : 0;
        try {
            if (movie != movie_ || width != width_ || height != height_) open(movie, *track, width, height);
            bytes_.resize(size);
            if (const int e = movie->readMedia(r.offset + index * size, size, bytes_.data()); e != pm::kMovieOk)
                return e;
            if (const int e = sequence_->frame(bytes_.data(), bytes_.size()); e != pm::kVideoDecodeOK) return e;
        } catch (const pm::VideoDecodeError& e) {
            forget();
            return e.code();
        }
        out.width = width;
        out.height = height;
        out.argb = pixels_;
        return pm::kMovieOk;
    }

    // Lets the movie and the decoder go.
    void forget() {
        sequence_.reset();
        decoder_.reset();
        movie_.reset();
        width_ = height_ = 0;
    }

private:
    void open(const std::shared_ptr<const pm::MovieFile>& movie, const pm::MovieTrack& track, int width, int height) {
        forget();
        const pm::CodecParameters& codec = track.codecParameters();
        pixels_.assign(static_cast<std::size_t>(width) * height * 4, 0);
        decoder_ = pm::VideoDecoder::create(codec);
        const pm::SurfaceTarget surface{pixels_.data(), width, height, static_cast<std::ptrdiff_t>(width) * 4,
                                        pm::SurfaceFormat::Argb};
        sequence_ = decoder_->beginSequence(
            surface, pm::rectMatrix({0, 0, std::max(1, codec.height), std::max(1, codec.width)}, {0, 0, height, width}));
        movie_ = movie;
        width_ = width;
        height_ = height;
    }

    std::shared_ptr<const pm::MovieFile> movie_;
    int width_ = 0, height_ = 0;
    std::unique_ptr<pm::VideoDecoder> decoder_;
    std::unique_ptr<pm::VideoDecodeSequence> sequence_;  // ends before its decoder
    std::vector<std::uint8_t> pixels_;
    std::vector<std::uint8_t> bytes_;
    std::vector<pm::SampleReference> refs_;
};

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// The shape of a video track's picture as shown: its coded width over its height, times the
// pixel aspect of the description's 'pasp' extension (square pixels without one); 0 without a
// picture.
double displayAspectOf(const pm::MovieTrack& track) {
    const pm::CodecParameters& codec = track.codecParameters();
    if (codec.width <= 0 || codec.height <= 0) return 0.0;
    double pixel = 1.0;
    // A video sample description: 86 bytes of its own (size and format included), then boxes.
    const std::vector<std::uint8_t>& d = track.boxes().firstSampleDescription;
    for (std::size_t at = 86; at + 8 <= d.size();) {
        const std::uint32_t size = be32(d.data() + at);
        if (size < 8 || at + size > d.size()) break;
        if (std::memcmp(d.data() + at + 4, "pasp", 4) == 0 && size >= 16) {
            const std::uint32_t h = be32(d.data() + at + 8), v = be32(d.data() + at + 12);
            if (h > 0 && v > 0) pixel = static_cast<double>(h) / v;
            break;
        }
        at += size;
    }
    return pixel * codec.width / codec.height;
}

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
    _soundWake.notify_all();
    _decoder.join();
    if (_soundThread.joinable()) _soundThread.join();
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
    _displayAspect = 0.0;
    if (_movie != nullptr)
        if (const pm::MovieTrack* track = _movie->indexedTrack(1, pm::fourcc("vide"), pm::TrackSelection::EnabledOnly))
            _displayAspect = displayAspectOf(*track);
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
    requestPicture(0);  // without a movie, the decoding thread lets the last one go
}

void MoviePreviewWidget::setCurrentTime(std::int64_t time) {
    moveTo(time);
    if (isPlaying()) {
        _playStart = _currentTime;
        _playClock.restart();
        startSound();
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

void MoviePreviewWidget::keyPressEvent(QKeyEvent* event) {
    // A sheet's preview: the document first, then the sheet (Escape closes it).
    if (delegate() != nullptr) {
        NonKeyMovieView::keyPressEvent(event);
        return;
    }
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && event->key() == Qt::Key_Space) {
        if (isPlaying())
            stop();
        else
            play();
        event->accept();
        return;
    }
    if (plain && event->key() == Qt::Key_Escape) {
        stop();
        event->accept();
        return;
    }
    // Any other key is the preview's own: it reaches neither the drawer nor the window.
    event->accept();
}

void MoviePreviewWidget::play() {
    if (_movie == nullptr) return;
    if (_currentTime >= duration()) _currentTime = 0;
    _playStart = _currentTime;
    _playClock.start();
    _playTimer.start();
    _playButton->setText(QStringLiteral("Pause"));
    startSound();
}

void MoviePreviewWidget::stop() {
    _playTimer.stop();
    _playButton->setText(QStringLiteral("Play"));
    stopSound();
}

void MoviePreviewWidget::setVolume(float volume) {
    _volume = std::isfinite(volume) && volume > 0.0f ? volume : 0.0f;
    if (_sound) _sound->setVolume(_volume);
}

void MoviePreviewWidget::setSoundStream(std::shared_ptr<platform::audioout::PreviewStream> stream) {
    stopSound();
    _sound = std::move(stream);
    _soundGiven = _sound != nullptr;
    if (isPlaying()) startSound();
}

void MoviePreviewWidget::startSound() {
    if (_movie == nullptr || soundTrackOf(*_movie) == nullptr) return stopSound();
    if (!_sound) _sound = platform::audioout::PreviewStream::openDefaultOutput();
    _sound->setVolume(_volume);
    if (!_sound->audible()) return;
    {
        // Under the lock the sound thread writes with: no frame of an older start comes after.
        std::lock_guard lock(_lock);
        ++_soundGeneration;
        _sound->clear();
        // The sound queued now is heard one device latency later: it starts that much further
        // into the movie, so that what is heard matches the picture on show.
        const auto ahead = static_cast<std::int64_t>(std::llround(_sound->latency() * timeScale()));
        _soundRequest = SoundRequest{_movie, _sound, _currentTime + ahead, _sound->position()};
    }
    if (!_soundThread.joinable())
        _soundThread = std::thread([this] {
            ::pthread_setname_np(::pthread_self(), "preview sound");
            soundLoop();
        });
    _soundWake.notify_all();
}

void MoviePreviewWidget::stopSound() {
    {
        std::lock_guard lock(_lock);
        ++_soundGeneration;
        _soundRequest.reset();
        if (_sound) _sound->clear();
    }
    _soundWake.notify_all();
    if (!_soundGiven) _sound.reset();  // the device's stream closes with its last holder
}

void MoviePreviewWidget::soundLoop() {
    std::vector<float> chunk(2 * kSoundChunk);
    for (;;) {
        SoundRequest request;
        std::uint64_t generation = 0;
        {
            std::unique_lock lock(_lock);
            _soundWake.wait(lock, [&] { return _quit || _soundRequest.has_value(); });
            if (_quit) return;
            request = std::move(*_soundRequest);
            _soundRequest.reset();
            generation = _soundGeneration;
        }
        SoundReader reader;
        if (!reader.start(*request.movie, request.time)) continue;
        platform::audioout::PreviewStream& stream = *request.stream;
        std::uint64_t at = request.at;  // where the next frame decoded plays
        bool current = true;
        while (current) {
            if (stream.queuedUntil() >= stream.position() + kSoundLead) {
                std::unique_lock lock(_lock);
                current = !_soundWake.wait_for(lock, kSoundWait, [&] { return _quit || _soundGeneration != generation; });
                continue;
            }
            const std::size_t frames = reader.read(chunk.data(), kSoundChunk);
            if (frames == 0) break;
            // Frames late for their place are dropped by the stream: the sound keeps to the
            // picture. Written under the lock, so that a stop or a seek drops them all.
            for (std::size_t taken = 0; current && taken < frames;) {
                std::unique_lock lock(_lock);
                current = !_quit && _soundGeneration == generation;
                if (current) taken += stream.write(at + taken, chunk.data() + 2 * taken, frames - taken);
                if (current && taken < frames)
                    current = !_soundWake.wait_for(lock, kSoundWait, [&] { return _quit || _soundGeneration != generation; });
            }
            at += frames;
        }
        // A default output's stream closes with the request when the widget has let it go.
    }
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

QSize MoviePreviewWidget::pictureSize() const {
    // The picture area: the label as laid out; its least size before it is.
    const bool laidOut = _pictureLabel->testAttribute(Qt::WA_Resized) || _pictureLabel->isVisible();
    const int areaWidth = laidOut ? std::max(2, _pictureLabel->width()) : kPictureWidth;
    const int areaHeight = laidOut ? std::max(2, _pictureLabel->height()) : kPictureHeight;
    if (_displayAspect <= 0) return {areaWidth, areaHeight};
    // The largest picture of the movie's shape inside it; the black label shows around it.
    int width = areaWidth;
    int height = static_cast<int>(std::lround(width / _displayAspect));
    if (height > areaHeight) {
        height = areaHeight;
        width = static_cast<int>(std::lround(height * _displayAspect));
    }
    return {std::max(2, width), std::max(2, height)};
}

void MoviePreviewWidget::resizeEvent(QResizeEvent* event) {
    NonKeyMovieView::resizeEvent(event);
    // A picture of the new size, once the layout has placed the label.
    if (_movie != nullptr && !_picture.isNull() && _picture.size() != pictureSize()) requestPicture(_currentTime);
}

void MoviePreviewWidget::requestPicture(std::int64_t time) {
    {
        const QSize size = pictureSize();
        std::lock_guard lock(_lock);
        _request = Request{_movie, time, _generation, size.width(), size.height()};
    }
    _wake.notify_one();
    if (!_pollTimer.isActive()) _pollTimer.start();
}

void MoviePreviewWidget::decodeLoop() {
    PictureDecoder pictures;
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
            pictures.forget();  // the preview shows no movie: its file is not kept open here
            std::lock_guard lock(_lock);
            _decoding = false;
            continue;
        }
        Decoded decoded;
        decoded.time = request.time;
        decoded.generation = request.generation;
        if (pictures.picture(request.movie, request.time, request.width, request.height, decoded.picture) !=
            platform::movie::kMovieOk)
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
