/*
 * Drives a playback engine that puts clips out as video and audio. beginVideoOutputWithAudioTracks
 * builds a graph of tracks and output nodes, and starting, prerolling, pausing and stopping do
 * nothing until that has succeeded. A start first stores the starting clip and the state under a
 * lock and then calls the engine, because the engine's pulls read that shared state to choose a
 * clip. videoTimer polls the engine, compares the airing it names with the last one seen, and
 * tells the clips' documents what started, moved or finished. endVideoOutput takes the graph down
 * and forgets its handles.
 */
#include "CVideoPlayer.h"

#include <QByteArray>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/alerts/Alert.h"
#include "platform/appbase/DiagnosticLog.h"
#include "platform/defaults/Defaults.h"

namespace playout {

// The destructor clears this pointer only when it still points to the player being destroyed, so
// destroying one player leaves another that is registered here in place.
CVideoPlayer* gVideoPlayer = nullptr;

namespace {

// A clip held under `lock`: read as a copy; replaced with the old one let go of outside the lock
// (a clip's destructor is the clip model's code).
PlayoutClipPtr readClip(std::mutex& lock, const PlayoutClipPtr& clip) {
    std::lock_guard guard(lock);
    return clip;
}

// `old` is declared before the guard, and locals are destroyed in reverse order, so the mutex is
// released first and the old clip's reference is dropped after it. Swapping the two declarations
// would run a clip destructor under the lock.
void replaceClip(std::mutex& lock, PlayoutClipPtr& clip, PlayoutClipPtr with) {
    PlayoutClipPtr old;
    std::lock_guard guard(lock);
    old = std::exchange(clip, std::move(with));
}

// Names by standard code (code n is kStandardsByCode[n - 1]) with their refresh rates in hertz.
struct StandardInfo {
    const char* name;
    // For interlaced standards this holds whole frames, not fields: "HD 1080i/50 (PAL)" has 25,
    // while "HD 1080p50" has 50.
    double refresh;
};
// The position in this table is the code given to the engine, less one, so an entry cannot be
// moved or inserted without changing the codes after it. hasHD1080Output also relies on the two SD
// entries coming first.
constexpr StandardInfo kStandardsByCode[21] = {
    {"SD 50Hz (PAL)", 25},          {"SD 60Hz (NTSC)", 29.97},     {"HD 1080i/50 (PAL)", 25},
    {"HD 1080i/60 (NTSC)", 29.97},  {"HD 720p50 (PAL)", 50},       {"HD 720p59.94 (NTSC)", 59.94},
    {"HD 720p60 (NTSC)", 60},       {"HD 1080p23.976", 23.976},    {"HD 1080p24", 24},
    {"HD 1080p50", 50},             {"HD 1080p59.94", 59.94},      {"HD 1080p60", 60},
    {"HD 1080p25", 25},             {"2K 23.98", 23.976},          {"2K 24", 24},
    {"2K 25", 25},                  {"4K 2160p23.98", 23.976},     {"4K 2160p24", 24},
    {"4K 2160p25", 25},             {"4K 2160p29.97", 29.97},      {"4K 2160p30", 30}};

// The HD, 2K and 4K codes in the order they are registered.
constexpr int32_t kHDRegistrationOrder[] = {4, 3, 8, 9, 13, 10, 11, 12, 7, 6, 5, 14, 15, 16, 17, 18, 19, 20, 21};

// The arguments in logCounters must follow this order: pointers, handles, then the maximum of
// pointers.
constexpr const char* kCountersFormat = "Pointer Count: %d, Handle Count: %d, Maximum Pointer Count: %d";

// The result owns the bytes, so callers keep it in a local variable for as long as they use its
// constData pointer.
QByteArray utf8(const QString& text) { return text.toUtf8(); }

}  // namespace

// This order differs from the order of the codes: index 4 here is "HD 1080p23.976", which has code
// 8 and so index 7 in kStandardsByCode. The two tables are matched by name, never by index, and
// the spellings must stay identical.
const char* const kVideoStandardNames[21] = {
    "SD 50Hz (PAL)",    "SD 60Hz (NTSC)",   "HD 1080i/50 (PAL)",   "HD 1080i/60 (NTSC)", "HD 1080p23.976",
    "HD 1080p24",       "HD 1080p25",       "HD 1080p50",          "HD 1080p59.94",      "HD 1080p60",
    "HD 720p60 (NTSC)", "HD 720p59.94 (NTSC)", "HD 720p50 (PAL)",  "2K 23.98",           "2K 24",
    "2K 25",            "4K 2160p23.98",    "4K 2160p24",          "4K 2160p25",         "4K 2160p29.97",
    "4K 2160p30"};

namespace {
// The name must match a table entry exactly. An empty or unknown name falls through to 29.97, so
// the callers never divide by zero.
double refreshRateForStandard(const QString& standardName) {
    for (const StandardInfo& s : kStandardsByCode)
        if (standardName == QLatin1String(s.name)) return s.refresh;
    return 29.97;
}
}  // namespace

// Rates above 30 are halved: 50 gives 25 and 59.94 gives 29.97, while 24, 25 and exactly 30 stay
// as they are. An unknown standard gives 29.97.
double framesPerSecondForStandard(const QString& standardName) {
    const double refresh = refreshRateForStandard(standardName);
    return refresh > 30.0 ? refresh / 2.0 : refresh;
}

// A missing preference and a stored value above 3 both give -1. Values up to 3 are passed on,
// negative ones included, and those below the 32-bit range are raised to INT32_MIN so that the
// cast cannot wrap into a different mode.
int32_t getDefaultVideoAlphaKeyingMode(const platform::defaults::Defaults& defaults) {
    if (!defaults.contains(QStringLiteral("AlphaSupport"))) return -1;
    const std::int64_t mode = defaults.integer(QStringLiteral("AlphaSupport"));
    return mode <= 3 ? static_cast<int32_t>(std::max<std::int64_t>(mode, INT32_MIN)) : -1;
}

// ---- creation ----

CVideoPlayer::CVideoPlayer(bool HDOption, bool logoOverlay, Services services, QObject* parent)
    : QObject(parent),
      _engine(services.engine),
      _callbacks(services.callbacks),
      _defaults(services.defaults),
      _alerts(services.alerts),
      _diagnostic(std::move(services.diagnostic)),
      _logoEnabled(logoOverlay),
      _HDEnabled(HDOption) {
    // The two SD standards are registered in both pixel formats whatever the options, which makes
    // 4 registrations. With HDOption another 19 codes in both formats follow, so 42 in all.
    // buildGraph later picks one of them by its name.
    for (OS_Video_PixelFormat pf : {kOS_Video_PixelFormat_422YpCbCr8, kOS_Video_PixelFormat_32ARGB})
        for (int32_t code : {1, 2}) _engine.Output_AddOutputVideoStandard(kStandardsByCode[code - 1].name, pf, code);
    if (_HDEnabled)
        for (OS_Video_PixelFormat pf : {kOS_Video_PixelFormat_422YpCbCr8, kOS_Video_PixelFormat_32ARGB})
            for (int32_t code : kHDRegistrationOrder)
                _engine.Output_AddOutputVideoStandard(kStandardsByCode[code - 1].name, pf, code);
}

// The output goes down first, which also stops the timers, and only then is the engine's video and
// audio device information released.
CVideoPlayer::~CVideoPlayer() {
    endVideoOutput();
    _engine.Output_ReleaseVideoInfo();
    _engine.Output_ReleaseAudioInfo();
    if (gVideoPlayer == this) gVideoPlayer = nullptr;
}

// Lines go to the handler passed in with the services when there is one, otherwise to the
// application's diagnostic log.
void CVideoPlayer::diagnostic(const std::string& line) const {
    if (_diagnostic)
        _diagnostic(line);
    else
        platform::appbase::diagnosticLog(line);
}

void CVideoPlayer::logCounters() {
    char line[160];
    std::snprintf(line, sizeof line, kCountersFormat, _engine.Pointer_Count(), _engine.Handle_Count(),
                  _engine.Pointer_Maximum_Count());
    _engine.Debug_Log(line);
}

// ---- graph ----

bool CVideoPlayer::beginVideoOutputWithAudioTracks(int32_t pairs) {
    // A graph still standing would keep its engine, threads and devices for ever.
    if (_graph.gOSMovie != nullptr) endVideoOutput();

    // loadNextItem reads this preference again, so a change takes effect with the next loaded clip
    // without rebuilding the graph.
    _graph.gCutAudioWhenVideoTracksEnds = _defaults.boolean(QStringLiteral("Audio Cut"));

    const QByteArray folder = QFile::encodeName(_defaults.string(QStringLiteral("As Run Logs Folder Path")));
    // When the log cannot be opened, nothing is built and the timer is not started here;
    // _hasVideoDevice stays false and the transport methods refuse to work.
    if (_engine.Debug_Init("3.0a23", folder.constData(), "Kiro_LOG_", "Kiro_ERR_", true) != 0) {
        _hasVideoDevice = false;
        return false;
    }
    _engine.Debug_Log(
        "---------------------------------- New Playback Engine Started ----------------------------------------");
    logCounters();
    _graph.gTrackCounter = 0;

    // The timer is created once and reused by later calls, so its signal is connected only once
    // and a tick never runs the handler twice. At 40 ms it ticks about 25 times a second.
    if (_videoTimer == nullptr) {
        _videoTimer = new QTimer(this);
        _videoTimer->setTimerType(Qt::PreciseTimer);
        _videoTimer->setInterval(40);
        connect(_videoTimer, &QTimer::timeout, this, &CVideoPlayer::videoTimer);
    }
    _videoTimer->start();

    // The number of pairs indexes fixed-size arrays in the graph, so it is brought into range
    // before the build: 0 pairs become 1, and anything above the maximum becomes the maximum. The
    // request is logged, not refused.
    if (pairs < 1 || pairs > kMaximumAudioPairs) {
        const int32_t clamped = std::clamp(pairs, 1, kMaximumAudioPairs);
        diagnostic("Audio output pairs: " + std::to_string(pairs) + " is outside 1 to " +
                   std::to_string(kMaximumAudioPairs) + ", building " + std::to_string(clamped));
        pairs = clamped;
    }

    // After a failed build, the handles made so far stay in _graph. The next call or the
    // destructor frees them through endVideoOutput, which looks at the engine object and not at
    // _hasVideoDevice.
    const int32_t status = buildGraph(pairs);
    _hasVideoDevice = status == 0;
    return _hasVideoDevice;
}

// Each step hands its status back at once if it is not zero, so later steps can rely on the
// handles made before them. The engine object comes first, then the video track, since the
// caption, audio and logo tracks are all added with the video track as an argument. Output nodes
// are connected last, and the final check of the graph decides the result.
int32_t CVideoPlayer::buildGraph(int32_t pairs) {
    PlayoutGraph& g = _graph;
    // Seconds of read-ahead stay between 5 and 25 whatever is stored: 2 becomes 5 and 40 becomes
    // 25.
    const double readAhead = std::clamp(_defaults.real(QStringLiteral("VideoBuffer")), 5.0, 25.0);
    _readAhead = readAhead;
    // Each standard other than the two SD ones gets twice the value, because hasHD1080Output
    // accepts all codes from 3 up.
    const uint32_t videoRate = hasHD1080Output() ? 52428800u : 26214400u;
    if (int32_t s = _engine.Movie_Create(&g.gOSMovie, 100, 0.4, readAhead, 4194304, videoRate, 15, 2.0, 8192,
                                         _callbacks.myOS_Movie_ErrorMsg))
        return s;

    if (int32_t s = _engine.Movie_AddTrack(g.gOSMovie, kOS_Movie_TrackType_Video, _callbacks.myOS_Movie_GetNextURL,
                                           _callbacks.myOS_Movie_ReleasedURL, this, 1, nullptr, &g.gVideoTrack))
        return s;

    // Stays null unless captions are in use; the connection at the end is made under the same
    // condition, so a null node is never handed over as a source.
    OS_GraphNodeRecord captionNode = nullptr;
    if (_useClosedCaption) {
        if (int32_t s = _engine.Movie_AddTrack(g.gOSMovie, kOS_Movie_TrackType_ClosedCaptions,
                                               _callbacks.myOS_ClosedCaption_GetNextURL,
                                               _callbacks.myOS_ClosedCaption_ReleasedURL, this, 1, g.gVideoTrack,
                                               &g.gClosedCaptionTrack))
            return s;
        if (int32_t s = _engine.Track_CreateNode(g.gClosedCaptionTrack, &captionNode)) return s;
    }

    // Stored before the tracks are made, so mute may see a count larger than the number of nodes
    // built so far; it skips null nodes for that reason.
    g.gNumberOfAudioTracks = pairs;
    for (int32_t j = 0; j < pairs; ++j)
        if (int32_t s = _engine.Movie_AddTrack(g.gOSMovie, kOS_Movie_TrackType_Audio, _callbacks.myOS_Movie_GetNextURL,
                                               _callbacks.myOS_Movie_ReleasedURL, this, 1, g.gVideoTrack,
                                               &g.gAudioTracks[static_cast<size_t>(j)]))
            return s;

    // The engine is given output pairs counted from 1 while the arrays count from 0: pair 1 uses
    // track and node 0. All pairs go to the same device.
    for (int32_t j = 1; j <= pairs; ++j) {
        const size_t i = static_cast<size_t>(j - 1);
        OS_GraphNodeRecord trackNode = nullptr;
        if (int32_t s = _engine.Track_CreateNode(g.gAudioTracks[i], &trackNode)) return s;
        // The type is checked first so that a missing or non-string preference ends the build with
        // its own error code instead of reaching the engine as a device name.
        if (_defaults.type(QStringLiteral("Audio Output")) != platform::plist::Type::string)
            return kAudioOutputPreferenceError;
        const QByteArray device = utf8(_defaults.string(QStringLiteral("Audio Output")));
        if (int32_t s = _engine.Output_CreateAudioNode(g.gOSMovie, device.constData(), j, &g.gAudioOutputNodes[i]))
            return s;
        if (int32_t s = _engine.GraphNode_AddSource(g.gAudioOutputNodes[i], trackNode)) return s;
    }

    if (_logoEnabled)
        if (int32_t s = _engine.Movie_AddTrack(g.gOSMovie, kOS_Movie_TrackType_Logo, _callbacks.myOS_Logo_GetNextURL,
                                               _callbacks.myOS_Logo_ReleasedURL, this, 1, g.gVideoTrack,
                                               &g.gLogoTrack))
            return s;

    OS_GraphNodeRecord videoNode = nullptr;
    if (int32_t s = _engine.Track_CreateNode(g.gVideoTrack, &videoNode)) return s;
    // The pixel format depends on the preference alone, the keying also on the alpha key switch.
    // With 2 stored, the output is ARGB and the keying is 2 when the switch is on and 0 when it is
    // off, so setAlphaKey can turn keying on later without a rebuild.
    const bool alpha = _defaults.contains(QStringLiteral("AlphaSupport")) &&
                       _defaults.integer(QStringLiteral("AlphaSupport")) > 0;
    const OS_Video_PixelFormat pixelFormat = alpha ? kOS_Video_PixelFormat_32ARGB : kOS_Video_PixelFormat_422YpCbCr8;
    const OS_Video_AlphaKeyingMode keying = _alphaKeyState ? getDefaultVideoAlphaKeyingMode() : 0;
    const QByteArray standard = utf8(_defaults.string(QStringLiteral("Video Standard Name")));
    const QByteArray output = utf8(_defaults.string(QStringLiteral("Video Output")));
    const QByteArray mode = utf8(_defaults.string(QStringLiteral("Video Output Mode")));
    if (int32_t s = _engine.Output_CreateVideoNode(g.gOSMovie, standard.constData(), output.constData(),
                                                   mode.constData(), pixelFormat, keying, &g.gVideoOutputNode))
        return s;

    // The output node gets a single picture source: the video track's own node, or with a logo the
    // compositor that has the video and logo nodes as its sources. The track's node must not be
    // connected to the output as well in that case.
    OS_GraphNodeRecord pictureSource = videoNode;
    if (_logoEnabled) {
        OS_GraphNodeRecord logoNode = nullptr, compositor = nullptr;
        if (int32_t s = _engine.Track_CreateNode(g.gLogoTrack, &logoNode)) return s;
        if (int32_t s = _engine.GraphNode_CreateAlphaCompose(g.gOSMovie, &compositor)) return s;
        if (int32_t s = _engine.GraphNode_AddSource(compositor, videoNode)) return s;
        if (int32_t s = _engine.GraphNode_AddSource(compositor, logoNode)) return s;
        pictureSource = compositor;
    }
    if (int32_t s = _engine.GraphNode_AddSource(g.gVideoOutputNode, pictureSource)) return s;
    if (_useClosedCaption)
        if (int32_t s = _engine.GraphNode_AddSource(g.gVideoOutputNode, captionNode)) return s;
    return _engine.Movie_CheckGraphNodes(g.gOSMovie, nullptr);
}

// Can be called at any time, also twice or before any output began, since each timer and the
// engine object are checked for null. The timers stop first, so that none of them works on a graph
// that is going away.
void CVideoPlayer::endVideoOutput() {
    if (_videoTimer != nullptr) _videoTimer->stop();
    if (_startDelayTimer != nullptr) _startDelayTimer->stop();
    if (_handOverTimer != nullptr) _handOverTimer->stop();
    _startDelayItem = nullptr;
    {
        // With the preroll forgotten, status() reports the stored state again instead of a forced
        // stopped.
        std::lock_guard lock(_stateLock);
        _prerolledItem = nullptr;
    }
    _hasVideoDevice = false;
    // Matches the single pair a graph has at least. The node array is cleared below, so mute finds
    // a null node and does nothing.
    _graph.gNumberOfAudioTracks = 1;
    _graph.gOS_MoviePaused = false;
    if (_graph.gOSMovie != nullptr) {
        // The globals are released only after the engine object was deleted without error, and the
        // counters are logged only when both steps succeeded, so that the line shows what is left
        // after a full teardown.
        int32_t s = _engine.Movie_Delete(&_graph.gOSMovie);
        if (s == 0) s = _engine.Movie_Delete_Globals();
        if (s == 0) logCounters();
    }
    // The tracks and nodes went with the engine object: none of them may be used again.
    _graph.gOSMovie = nullptr;
    _graph.gVideoTrack = _graph.gClosedCaptionTrack = _graph.gLogoTrack = nullptr;
    _graph.gAudioTracks.fill(nullptr);
    _graph.gAudioOutputNodes.fill(nullptr);
    _graph.gVideoOutputNode = nullptr;
    // The engine released every airing it held.
    _playingAiring = nullptr;
}

// ---- transport ----

namespace {

// The steady clock is not moved by changes to the system time. Its zero point is arbitrary, so
// only differences between two readings mean anything.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What a start takes before any was measured: the pull, the first read and decode, and the
// output's next frame slot; a start from a stopped output prepares the engine first; a start
// prepared ahead only has the output thread wake and hand over its first frame.
constexpr double kUsualSwitchDelay = 0.06;
// In seconds, like the other delays here. Each is used only until its own list has a first
// measurement.
constexpr double kUsualPrepareDelay = 0.12;
constexpr double kUsualPrerolledDelay = 0.002;
constexpr std::size_t kStartDelaysKept = 8;

}  // namespace

// Gives the shortest of the recent delays, not the average: 0.071, 0.064 and 0.080 give 0.064. One
// slow start therefore does not lengthen the estimate. The kind of start decides which list is
// used, and a preroll counts only when nothing is playing.
double CVideoPlayer::startDelay(bool whilePlaying) const {
    const bool prerolled = !whilePlaying && prerolledItem() != nullptr;
    const std::deque<double>& seen = whilePlaying ? _switchDelays : prerolled ? _prerolledDelays : _prepareDelays;
    if (seen.empty()) return whilePlaying ? kUsualSwitchDelay : prerolled ? kUsualPrerolledDelay : kUsualPrepareDelay;
    return *std::min_element(seen.begin(), seen.end());
}

// Only one start is measured at a time; a newer one overwrites the item, list and request time of
// the one before, whose sample is then lost. `kept` must point to a list that outlives the timer,
// which the member lists do.
void CVideoPlayer::measureStartDelay(const PlayoutClipPtr& item, std::deque<double>* kept, double requested) {
    if (_startDelayTimer == nullptr) {
        _startDelayTimer = new QTimer(this);
        _startDelayTimer->setTimerType(Qt::PreciseTimer);
        _startDelayTimer->setInterval(1);
        connect(_startDelayTimer, &QTimer::timeout, this, &CVideoPlayer::sampleStartDelay);
    }
    // A bare pointer that is only compared, never followed, so measuring does not keep the clip
    // alive.
    _startDelayItem = item.get();
    _startDelayKept = kept;
    _startDelayRequested = requested;
    _startDelayTimer->start();
}

void CVideoPlayer::sampleStartDelay() {
    const double now = steadySeconds();
    const double waited = now - _startDelayRequested;
    bool playing = false;
    OS_Movie_ClipReference reference = nullptr;
    double time = 0;
    // Gives up without recording anything when the graph is gone, the engine reports an error or
    // two seconds have passed, so a failed or very late start does not distort the estimate and
    // the 1 ms timer does not run on.
    if (_graph.gVideoTrack == nullptr || waited > 2.0 ||
        _engine.Track_GetInfo(_graph.gVideoTrack, &playing, &reference, &time) != 0) {
        _startDelayTimer->stop();
        _startDelayItem = nullptr;
        return;
    }
    const PlayoutAiringPtr airing = reference != nullptr ? PlayoutAiring::find(reference) : nullptr;
    // The engine may still name the previous clip, or the new one before any frame is out. Both
    // mean asking again at the next tick.
    if (airing == nullptr || airing->item.get() != _startDelayItem || time <= 0) return;
    // Its first frame has just gone out (the time counts the frames out).
    std::deque<double>& seen = *_startDelayKept;
    seen.push_back(waited);
    // Drops the oldest sample once there are more than eight, so the estimate follows the
    // machine's present behaviour.
    if (seen.size() > kStartDelaysKept) seen.pop_front();
    _startDelayTimer->stop();
    _startDelayItem = nullptr;
}

// Takes one of three ways: a preroll of this same clip is simply set going, a playing output is
// switched over, and any other state is stopped if needed, prepared and played. With `cue` it ends
// after the preparation and waits for playCuedItem or pause. Returns false without touching the
// engine when there is no output or the clip is missing, invalid or offline.
bool CVideoPlayer::startPlayingItem(const PlayoutClipPtr& item, bool cue, bool resume) {
    if (!_hasVideoDevice || _graph.gOSMovie == nullptr || item == nullptr || !item->isValid() || item->isOffline())
        return false;
    // Taken before any engine call, so the measured delay includes stopping and preparing.
    const double requested = steadySeconds();
    // A preroll was prepared for a plain start from the beginning, so it is of use only for the
    // same clip without cue or resume. Otherwise it must be dropped before the state is read, as
    // the engine is still prepared with it.
    if (const PlayoutClipPtr prerolled = prerolledItem()) {
        if (prerolled == item && !cue && !resume) return playPrerolledItem(item, requested);
        dropPreroll();
    }
    if (resume) _isResuming = true;

    const int32_t state = status();
    int32_t result = 0;
    // Cueing while playing does not come here: it needs the output stopped, so it takes the other
    // branch.
    if (state == kVideoPlayerStatusPlaying && !cue) {
        if (_engine.Track_StartForceSwitch(_graph.gVideoTrack) != 0) {
            setStatus(kVideoPlayerStatusStopped);
            return false;
        }
        // Compared before the switch, while the clip on air is still the old one.
        _forceSwitchToSameItem = item == currentlyPlayingItem();
        {
            // Clip and state change under one lock, so a pull cannot see the new state with the
            // old clip. Both must be in place before the switch, which makes the engine ask for
            // its next clip.
            std::lock_guard lock(_stateLock);
            _startingItem = item;
            _status = kVideoPlayerStatusPlaying;
        }
        result = _engine.Track_ForceSwitch(_graph.gVideoTrack, true);
    } else {
        if (cue || state == kVideoPlayerStatusPaused || state == kVideoPlayerStatusCued) {
            if (state == kVideoPlayerStatusPaused) diagnostic("STOPPING because _status == kVideoPlayerStatusPaused");
            if (state == kVideoPlayerStatusCued) diagnostic("STOPPING because _status == kVideoPlayerStatusCued");
            if (cue) diagnostic("STOPPING because inCueItemOnly is TRUE");
            if (_engine.Movie_Stop(_graph.gOSMovie) != 0) {
                setStatus(kVideoPlayerStatusStopped);
                return false;
            }
            _forceSwitchToSameItem = item == currentlyPlayingItem();
        }
        {
            std::lock_guard lock(_stateLock);
            _startingItem = item;
            _status = kVideoPlayerStatusPlaying;  // the next pull hands out the starting clip
        }
        // The state returns to stopped before the alert is shown, because timers can run while it
        // is open and would otherwise find a start under way.
        if (_engine.Movie_PrepareStart(_graph.gOSMovie, true, true) != 0) {
            platform::alerts::Alert alert;
            alert.style = platform::alerts::AlertStyle::Critical;
            alert.title = QStringLiteral("Video Output Error");
            alert.text = QStringLiteral(
                "The currently selected video output card is already in use or not correctly configure.\n"
                "Please make sure no other application is using it and verify your playback preferences.");
            alert.buttons = {QStringLiteral("OK")};
            setStatus(kVideoPlayerStatusStopped);
            _alerts.present(alert);
            return false;
        }
        if (cue) {
            setStatus(kVideoPlayerStatusCued);
            return true;
        }
        result = _engine.Movie_Play(_graph.gOSMovie, true);
    }
    if (result != 0) {
        setStatus(kVideoPlayerStatusStopped);
        return false;
    }
    // `state` is the one from before the start: a clip that replaced a playing one counts as a
    // switch, and any other start as a prepared one. Cued starts have returned earlier and are not
    // measured.
    measureStartDelay(item, state == kVideoPlayerStatusPlaying ? &_switchDelays : &_prepareDelays, requested);
    return true;
}

// Prepares the engine ahead of a timed start while the player still reports itself stopped. Asking
// again for the same clip returns true without preparing twice; another clip, or an output that is
// not stopped, gives false. A later startPlayingItem with the same clip sets it going.
bool CVideoPlayer::prerollItem(const PlayoutClipPtr& item) {
    if (!_hasVideoDevice || _graph.gOSMovie == nullptr || item == nullptr || !item->isValid() || item->isOffline())
        return false;
    {
        // The check and the claim happen under one lock, so no other change of state can come
        // between them. The lock is released before the engine is called, since pulls need it to
        // read the starting clip.
        std::lock_guard lock(_stateLock);
        if (_prerolledItem != nullptr) return _prerolledItem == item;
        if (_status != kVideoPlayerStatusStopped) return false;
        _prerolledItem = item;
        _startingItem = item;
        _status = kVideoPlayerStatusPlaying;  // the pulls hand out the starting clip
    }
    _forceSwitchToSameItem = false;
    // No cued picture: the output shows nothing of the clip before its moment.
    if (_engine.Movie_PrepareStart(_graph.gOSMovie, false, true) != 0) {
        diagnostic("The timed start could not be prepared ahead of its moment: it is prepared when it is due");
        // Everything claimed above is undone together, so the later start finds a plain stopped
        // player and prepares the engine itself.
        std::lock_guard lock(_stateLock);
        _prerolledItem = nullptr;
        _startingItem = nullptr;
        _status = kVideoPlayerStatusStopped;
        return false;
    }
    // This is the stored state, seen by pullStatus. status() goes on answering stopped for as long
    // as _prerolledItem is set.
    setStatus(kVideoPlayerStatusCued);
    return true;
}

// Clearing the preroll and setting the state happen together, so status() goes from stopped
// straight to playing and never shows the cued state in between.
bool CVideoPlayer::playPrerolledItem(const PlayoutClipPtr& item, double requested) {
    {
        std::lock_guard lock(_stateLock);
        _prerolledItem = nullptr;
        _status = kVideoPlayerStatusPlaying;
    }
    if (_engine.Movie_Play(_graph.gOSMovie, true) != 0) {
        setStatus(kVideoPlayerStatusStopped);
        return false;
    }
    // The outputs start at the engine's idle poll once their sources are ready, as they are
    // after the preparation: now, not at the timer's next tick.
    if (int32_t s = _engine.Movie_DoIdle(_graph.gOSMovie)) {
        char line[80];
        std::snprintf(line, sizeof line, "Problem OS_Movie_DoIdle...: %d", s);
        _engine.Debug_Log(line);
    }
    measureStartDelay(item, &_prerolledDelays, requested);
    return true;
}

PlayoutClipPtr CVideoPlayer::prerolledItem() const { return readClip(_stateLock, _prerolledItem); }

// Does nothing without a preroll, so callers need not check first. The lock is let go during the
// engine's stop, because the mutex is not recursive and a pull that needs it would otherwise have
// to wait for the stop to end.
void CVideoPlayer::dropPreroll() {
    {
        std::lock_guard lock(_stateLock);
        if (_prerolledItem == nullptr) return;
        _prerolledItem = nullptr;
    }
    if (_graph.gOSMovie != nullptr) _engine.Movie_Stop(_graph.gOSMovie);
    std::lock_guard lock(_stateLock);
    _startingItem = nullptr;
    _status = kVideoPlayerStatusStopped;
}

// Works as a toggle and ignores its argument: playing becomes paused, while paused and cued become
// playing. A preroll reads as stopped, so it cannot be set going too early from here.
void CVideoPlayer::pause(bool) {
    if (!_hasVideoDevice) return;
    switch (status()) {
    case kVideoPlayerStatusCued:
        _engine.Movie_Play(_graph.gOSMovie, true);
        setStatus(kVideoPlayerStatusPlaying);
        break;
    case kVideoPlayerStatusPaused:
        _engine.Movie_Resume(_graph.gOSMovie);
        setStatus(kVideoPlayerStatusPlaying);
        break;
    case kVideoPlayerStatusPlaying:
        _engine.Movie_Pause(_graph.gOSMovie);
        setStatus(kVideoPlayerStatusPaused);
        break;
    default:
        break;
    }
}

// The stored state is not changed here for a playing clip. The next videoTimer tick that finds the
// engine no longer playing tells the document, clears the clip on air and sets the state to
// stopped; setting it here would suppress those reports.
void CVideoPlayer::stop() {
    if (!_hasVideoDevice) return;
    // Must come before the state is read: a preroll already reads as stopped, so the early return
    // below would leave the engine prepared.
    dropPreroll();
    if (status() == kVideoPlayerStatusStopped) return;
    _forceSwitchToSameItem = false;
    _engine.Movie_Stop(_graph.gOSMovie);
}

// Returns true when nothing is cued, so false means only that the engine refused to play.
bool CVideoPlayer::playCuedItem() {
    if (status() != kVideoPlayerStatusCued) return true;
    setStatus(kVideoPlayerStatusPlaying);
    return _engine.Movie_Play(_graph.gOSMovie, true) == 0;
}

// Stores the clip for the engine's next request. If the engine was already told that nothing
// follows, it may not ask again, so the clip is also offered for a switch at once.
bool CVideoPlayer::loadNextItem(const PlayoutClipPtr& item) {
    _graph.gCutAudioWhenVideoTracksEnds = _defaults.boolean(QStringLiteral("Audio Cut"));
    if (!_hasVideoDevice) return false;
    setLoadedNextItem(item);
    handLoadedNextToTheEngine();
    return true;
}

// Only a note; handLoadedNextToTheEngine acts on it. It is cleared when a new airing is read or
// when the switch is made.
void CVideoPlayer::engineHeardNoMoreClips() { _engineHeardNoMore = true; }

// Gets a late next clip on air after the engine has stopped asking. It is called on loading, at
// each videoTimer tick and by its own timer, and checks all conditions anew each time, so a call
// at the wrong moment does nothing.
void CVideoPlayer::handLoadedNextToTheEngine() {
    if (!_engineHeardNoMore || _graph.gVideoTrack == nullptr || status() != kVideoPlayerStatusPlaying ||
        loadedNextItem() == nullptr)
        return;
    // Only while the last clip handed out is on air: a switch stops reading every clip queued
    // behind the one on air, and the clip on air plays to its end before the one pulled now.
    const PlayoutAiringPtr reading = currentlyReadingAiring();
    if (reading == nullptr || reading != _playingAiring) return;
    // The switch cuts the clip on air once the next one is ready: it is asked for that long
    // before the clip's end.
    bool playing = false;
    OS_Movie_ClipReference reference = nullptr;
    double time = 0;
    if (_engine.Track_GetInfo(_graph.gVideoTrack, &playing, &reference, &time) != 0 || reference != reading->reference())
        return;
    // With an in point of 10, an out point of 40, 29.5 seconds played and a delay of 0.06, this
    // leaves 30 - 29.5 - 0.06 = 0.44, so the timer is set to 440 ms. At zero or below, the switch
    // is made at once.
    const double remaining = (reading->outPoint - reading->inPoint) - time - startDelay(true);
    if (remaining > 0.0) {
        if (_handOverTimer == nullptr) {
            _handOverTimer = new QTimer(this);
            _handOverTimer->setSingleShot(true);
            _handOverTimer->setTimerType(Qt::PreciseTimer);
            connect(_handOverTimer, &QTimer::timeout, this, &CVideoPlayer::handLoadedNextToTheEngine);
        }
        // A running timer is left alone, as ticks arrive every 40 ms and would otherwise keep
        // resetting it.
        if (!_handOverTimer->isActive()) _handOverTimer->start(static_cast<int>(remaining * 1000.0));
        return;
    }
    // Cleared before the engine is asked, so that the following ticks do not request a second
    // switch for the same clip.
    _engineHeardNoMore = false;
    diagnostic("The next playlist came after the engine's last request: handed over by a switch at the end of the clip on air");
    if (_engine.Track_StartForceSwitch(_graph.gVideoTrack) != 0) return;
    _engine.Track_ForceSwitch(_graph.gVideoTrack, false);
}

// ---- accessors ----

int32_t CVideoPlayer::status() const {
    std::lock_guard lock(_stateLock);
    return _prerolledItem != nullptr ? kVideoPlayerStatusStopped : _status;
}

int32_t CVideoPlayer::pullStatus() const {
    std::lock_guard lock(_stateLock);
    return _status;
}

void CVideoPlayer::setStatus(int32_t status) {
    std::lock_guard lock(_stateLock);
    _status = status;
}

// A cued clip counts as paused too, which fits pause() resuming from either state.
bool CVideoPlayer::isPaused() const {
    const int32_t s = status();
    return s == kVideoPlayerStatusPaused || s == kVideoPlayerStatusCued;
}

PlayoutClipPtr CVideoPlayer::startingItem() const { return readClip(_stateLock, _startingItem); }

void CVideoPlayer::setStartingItem(PlayoutClipPtr item) { replaceClip(_stateLock, _startingItem, std::move(item)); }

PlayoutClipPtr CVideoPlayer::loadedNextItem() const { return readClip(_stateLock, _loadedNextItem); }

void CVideoPlayer::setLoadedNextItem(PlayoutClipPtr item) { replaceClip(_stateLock, _loadedNextItem, std::move(item)); }

PlayoutClipPtr CVideoPlayer::currentlyPlayingItem() const { return readClip(_currentlyPlayingItemLock, _currentlyPlayingItem); }

void CVideoPlayer::setCurrentlyPlayingItem(PlayoutClipPtr item) { replaceClip(_currentlyPlayingItemLock, _currentlyPlayingItem, std::move(item)); }

PlayoutClipPtr CVideoPlayer::currentlyReadingItem() const { return readClip(_currentlyReadingItemLock, _currentlyReadingItem); }

// The airing is cleared along with the change of clip, so the two never describe different clips.
// Both old values are declared before the lock and so are let go of after it.
void CVideoPlayer::setCurrentlyReadingItem(PlayoutClipPtr item) {
    PlayoutClipPtr old;
    PlayoutAiringPtr oldAiring;
    std::lock_guard lock(_currentlyReadingItemLock);
    old = std::exchange(_currentlyReadingItem, std::move(item));
    oldAiring = std::exchange(_currentlyReadingAiring, nullptr);
}

PlayoutAiringPtr CVideoPlayer::currentlyReadingAiring() const {
    std::lock_guard lock(_currentlyReadingItemLock);
    return _currentlyReadingAiring;
}

void CVideoPlayer::setCurrentlyReadingAiring(PlayoutAiringPtr airing) {
    // A new airing means the engine is asking for clips again. A null one leaves the note
    // standing.
    if (airing != nullptr) _engineHeardNoMore = false;
    PlayoutClipPtr old;
    PlayoutAiringPtr oldAiring;
    // Copied before the airing is moved from below; reading it afterwards would find a null
    // pointer.
    PlayoutClipPtr item = airing != nullptr ? airing->item : nullptr;
    std::lock_guard lock(_currentlyReadingItemLock);
    old = std::exchange(_currentlyReadingItem, std::move(item));
    oldAiring = std::exchange(_currentlyReadingAiring, std::move(airing));
}

// State, starting clip and next clip come from one moment, under one lock. The clip being read is
// fetched afterwards under its own lock, so the two locks are never held together and cannot block
// each other, but it may be slightly newer than the rest.
PullSnapshot CVideoPlayer::pullSnapshot() const {
    PullSnapshot s;
    {
        std::lock_guard lock(_stateLock);
        s.status = _status;
        s.starting = _startingItem;
        s.loadedNext = _loadedNextItem;
    }
    s.reading = currentlyReadingItem();
    return s;
}

// Clears only if the clip is still the one the caller used. A start requested since the caller's
// snapshot keeps its clip.
void CVideoPlayer::clearStartingItem(const PlayoutClipPtr& item) {
    PlayoutClipPtr old;
    std::lock_guard lock(_stateLock);
    if (_startingItem == item) old = std::exchange(_startingItem, nullptr);
}

// As with the starting clip, a next clip loaded in the meantime is kept.
void CVideoPlayer::clearLoadedNextItem(const PlayoutClipPtr& item) {
    PlayoutClipPtr old;
    std::lock_guard lock(_stateLock);
    if (_loadedNextItem == item) old = std::exchange(_loadedNextItem, nullptr);
}

bool CVideoPlayer::waitForLogo() const { return _defaults.boolean(QStringLiteral("Wait For Logo")); }

// fetch_add returns the value before the addition, hence the + 1: with the counter at 7 the result
// is 8. The atomic step means that two threads cannot get the same number.
int32_t CVideoPlayer::newItemUniqueIndex() { return _itemCounter.fetch_add(1) + 1; }

// Only queues the clip. videoTimer does the redraw later, so the caller never runs document code
// itself.
void CVideoPlayer::signalItemNeedRedisplay(PlayoutClipPtr item) {
    std::lock_guard lock(_itemsThatNeedRedisplayLock);
    _itemsThatNeedRedisplay.push_back(std::move(item));
}

// ---- outputs ----

void CVideoPlayer::setAlphaKey(bool on) {
    // Remembered even without an output, because buildGraph reads it for the next graph. With one,
    // the change takes effect straight away.
    _alphaKeyState = on;
    if (_graph.gVideoOutputNode != nullptr)
        _engine.Output_Video_SetAlphaKeyingMode(_graph.gVideoOutputNode, on ? getDefaultVideoAlphaKeyingMode() : 0);
}

void CVideoPlayer::setAudioSourceFromClip(bool fromClip) {
    _audioSourceFromClip = fromClip;
    if (_graph.gVideoOutputNode != nullptr) _engine.Output_Video_SetAudioSourceFromClip(_graph.gVideoOutputNode, fromClip);
}

void CVideoPlayer::mute(bool on) {
    _mute = on;
    // Keeps the index within the node array whatever the stored count is; nodes that were not
    // built are null and skipped.
    const int32_t pairs = std::clamp<int32_t>(_graph.gNumberOfAudioTracks, 0, kMaximumAudioPairs);
    for (int32_t i = 0; i < pairs; ++i)
        if (OS_GraphNodeRecord node = _graph.gAudioOutputNodes[static_cast<size_t>(i)]) _engine.Output_Audio_Mute(node, on);
}

int32_t CVideoPlayer::getDefaultVideoAlphaKeyingMode() const { return playout::getDefaultVideoAlphaKeyingMode(_defaults); }

// The five flags stand for progress, decompress, read, output and release, in that order. Each of
// these methods sets just its own.
void CVideoPlayer::togglePerformanceLog_Progress() { _engine.Movie_Log_Performance_Toggle(true, false, false, false, false); }
void CVideoPlayer::togglePerformanceLog_Decompress() { _engine.Movie_Log_Performance_Toggle(false, true, false, false, false); }
void CVideoPlayer::togglePerformanceLog_Read() { _engine.Movie_Log_Performance_Toggle(false, false, true, false, false); }
void CVideoPlayer::togglePerformanceLog_Output() { _engine.Movie_Log_Performance_Toggle(false, false, false, true, false); }
void CVideoPlayer::togglePerformanceLog_Release() { _engine.Movie_Log_Performance_Toggle(false, false, false, false, true); }
void CVideoPlayer::logStatus() { _engine.Movie_LogStatus(_graph.gOSMovie); }

// ---- the standard ----

bool CVideoPlayer::hasHD1080Output() const {
    const QString name = _defaults.string(QStringLiteral("Video Standard Name"));
    for (int i = 2; i < 21; ++i)
        if (name == QLatin1String(kStandardsByCode[i].name)) return true;
    return false;
}

double CVideoPlayer::framesPerSecond() const {
    return framesPerSecondForStandard(_defaults.string(QStringLiteral("Video Standard Name")));
}

// Uses the full refresh rate, not the halved one: "HD 1080p50" gives 0.02 seconds here while
// framesPerSecond gives 25. The two are reciprocal only for rates up to 30.
double CVideoPlayer::framePeriod() const {
    return 1.0 / refreshRateForStandard(_defaults.string(QStringLiteral("Video Standard Name")));
}

// ---- the timer ----

void CVideoPlayer::videoTimer() {
    // A report may open an alert, whose event loop runs this timer again: one tick at a time.
    if (_inVideoTimer) return;
    _inVideoTimer = true;
    // Resets the flag on each of the early returns below; if it stayed set, no later tick would do
    // anything.
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{_inVideoTimer};

    // Takes one clip at a time and frees the lock before redrawing, so a redraw may queue further
    // clips without a deadlock. Those are drawn in the same tick.
    for (;;) {
        PlayoutClipPtr item;
        {
            std::lock_guard lock(_itemsThatNeedRedisplayLock);
            if (_itemsThatNeedRedisplay.empty()) break;
            item = std::move(_itemsThatNeedRedisplay.front());
            _itemsThatNeedRedisplay.pop_front();
        }
        if (item != nullptr && item->document() != nullptr) item->document()->redrawPlaylist();
    }

    if (int32_t s = _engine.Movie_DoIdle(_graph.gOSMovie)) {
        char line[80];
        std::snprintf(line, sizeof line, "Problem OS_Movie_DoIdle...: %d", s);
        _engine.Debug_Log(line);
    }
    if (_graph.gVideoTrack == nullptr) return;

    bool playing = false;
    OS_Movie_ClipReference reference = nullptr;
    double time = 0;
    const int32_t infoStatus = _engine.Track_GetInfo(_graph.gVideoTrack, &playing, &reference, &time);

    // A start prepared ahead is not on air: nothing to report until it plays. An engine that
    // stopped meanwhile (an error) holds it no more.
    if (prerolledItem() != nullptr) {
        // The preroll, the starting clip and the state are cleared together, so a later start
        // prepares the engine from scratch.
        if (!playing) {
            std::lock_guard lock(_stateLock);
            _prerolledItem = nullptr;
            _startingItem = nullptr;
            _status = kVideoPlayerStatusStopped;
        }
        return;
    }

    // The engine has stopped while the player still counts as active, be it at the end of the last
    // clip or after stop(). The document first hears that the clip finished, then that playback
    // did.
    if (!playing && status() != kVideoPlayerStatusStopped) {
        if (PlayoutClipPtr current = currentlyPlayingItem()) {
            if (PlayoutDocument* document = current->document()) {
                reportAiringWithoutFrame(current, document);
                document->itemHasFinishedPlayingBack(current);
                document->playbackHasFinished();
            }
        }
        setCurrentlyPlayingItem(nullptr);
        _playingAiring = nullptr;
        setStatus(kVideoPlayerStatusStopped);
        _currentPosition = 0;
        return;
    }

    // The engine names an airing; one it names after its last release (the clip left the air
    // between the engine's answer and this lookup) changes nothing until the next tick shows the
    // clip that follows.
    const PlayoutAiringPtr named = PlayoutAiring::find(reference);
    // Leaves before the comparison below, because a null airing there would be taken for an empty
    // output and the clip on air would be reported as finished.
    if (reference != nullptr && named == nullptr) {
        reportTrackInfoProblem(infoStatus);
        return;
    }
    // Airings are compared, not clips, so the same clip played twice in a row is reported as
    // finished and started again.
    if (named != _playingAiring) {
        const PlayoutClipPtr current = currentlyPlayingItem();
        const PlayoutClipPtr onAir = named != nullptr ? named->item : nullptr;
        PlayoutDocument* newDocument = onAir != nullptr ? onAir->document() : nullptr;
        if (current != nullptr)
            if (PlayoutDocument* oldDocument = current->document()) {
                reportAiringWithoutFrame(current, oldDocument);
                oldDocument->itemHasFinishedPlayingBack(current);
                // A document whose own clip follows is told only that the clip finished; its
                // playback ends when the next clip belongs to another document or there is none.
                if (newDocument != oldDocument) oldDocument->playbackHasFinished();
            }
        // Reset only after the old airing was reported on, as reportAiringWithoutFrame reads both
        // flags.
        _playingAiringPlayed = _playingAiringOnOutput = false;
        if (newDocument != nullptr) newDocument->itemHasStartedPlayingBack(onAir);
        setCurrentlyPlayingItem(onAir);
        _playingAiring = named;
    }
    // Each tick: the engine's "no more" may come just after a next playlist was loaded.
    handLoadedNextToTheEngine();

    // The first frame of a played airing has gone out once the engine counts output time for it.
    if (_playingAiring != nullptr && named == _playingAiring) {
        // A cued airing is not marked as played, so taking it off again is not reported as a clip
        // without a frame. The mark stays once set, even if the clip is paused before its first
        // frame.
        if (status() == kVideoPlayerStatusPlaying) _playingAiringPlayed = true;
        if (_playingAiringPlayed && !_playingAiringOnOutput && time > 0) {
            _playingAiringOnOutput = true;
            const PlayoutClipPtr current = currentlyPlayingItem();
            if (current != nullptr && current->document() != nullptr) current->document()->itemHasReachedOutput(current);
        }
    }

    // The position counts from the clip's in point: the airing's offset (a resumed start) plus
    // the time the engine has put out of it; without a clip on air the time alone.
    const double position = (_playingAiring != nullptr ? _playingAiring->offset : 0.0) + time;
    // An unchanged position is not reported again. With an offset of 12.0 and 3.5 seconds put out,
    // the document gets 15.5.
    if (reference != nullptr && position != _currentPosition) {
        const PlayoutClipPtr current = currentlyPlayingItem();
        if (current != nullptr && current->document() != nullptr)
            current->document()->itemPositionHasChanged(current, position);
        _currentPosition = position;
    }

    reportTrackInfoProblem(infoStatus);
}

// Reports a clip that was played but left the air before the engine counted any output time for
// it. It must be called before _playingAiring and its two flags are changed, since it judges the
// airing that is leaving.
void CVideoPlayer::reportAiringWithoutFrame(const PlayoutClipPtr& current, PlayoutDocument* document) {
    if (_playingAiring != nullptr && _playingAiring->item == current && _playingAiringPlayed && !_playingAiringOnOutput)
        document->itemPutOutNoFrame(current);
}

void CVideoPlayer::reportTrackInfoProblem(int32_t infoStatus) {
    if (infoStatus != 0) {
        std::printf("Problem OS_Track_GetInfo...: %i\n", infoStatus);
        // Flushed so that the line appears at once even when the output goes to a buffered pipe or
        // file.
        std::fflush(stdout);
    }
}

}  // namespace playout
