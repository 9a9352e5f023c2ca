#pragma once
// The playout controller: the one object through which the program drives the video engine. It
// registers the output standards, opens the engine's debug log, builds the engine graph from the
// preferences, offers the playlist documents a small transport (start playing, cued or resuming,
// pause and resume, stop, switch while playing, load the next playlist's first clip) and the
// lists of standards, outputs, modes and audio devices of the preferences window, and runs the
// 0.04 s timer that idles the engine and tells the documents what is on air.
//
// Threads: everything runs on the main thread except signalItemNeedRedisplay(), the clip and
// state getters and setCurrentlyReadingItem(), which the engine callbacks use on engine threads.
// The state, starting clip and loaded next clip are guarded by one lock of the controller that
// is held only around those reads and writes, never across an engine call: the engine runs its
// next-clip callbacks on the calling thread inside prepare, play and force switch, under its own
// clip lock, and they read the controller. Lock order: the engine's clip lock, then the
// controller's (or a document's), never the reverse.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <QObject>
#include <QString>
#include <QStringList>

#include "EngineApi.h"
#include "EngineCallbacks.h"
#include "PlayoutAiring.h"
#include "PlayoutClip.h"
#include "PullChoice.h"

class QTimer;

namespace platform::defaults {
class Defaults;
}
namespace platform::alerts {
class Presenter;
}

namespace playout {

// Player states.
enum : int32_t {
    kVideoPlayerStatusStopped = 0,
    kVideoPlayerStatusPlaying = 1,
    kVideoPlayerStatusPaused = 2,
    kVideoPlayerStatusCued = 3
};

// The most audio output pairs a graph has.
inline constexpr int kMaximumAudioPairs = 8;
// The build's own status when the "Audio Output" preference is not a string.
inline constexpr int32_t kAudioOutputPreferenceError = 12222;

// The engine objects of one graph. The timer and the engine callbacks read them.
struct PlayoutGraph {
    OS_MovieRecord gOSMovie = nullptr;
    OS_TrackRecord gVideoTrack = nullptr;
    OS_TrackRecord gClosedCaptionTrack = nullptr;
    OS_TrackRecord gLogoTrack = nullptr;
    std::array<OS_TrackRecord, kMaximumAudioPairs> gAudioTracks{};
    std::array<OS_GraphNodeRecord, kMaximumAudioPairs> gAudioOutputNodes{};
    OS_GraphNodeRecord gVideoOutputNode = nullptr;
    // Audio pairs built (1 after endVideoOutput).
    std::atomic<int32_t> gNumberOfAudioTracks{1};
    // How many audio tracks still have to receive the clip just handed out (0: the next pull
    // starts a new clip). Changed by the next-clip callback, under the engine's clip lock.
    std::atomic<int32_t> gTrackCounter{0};
    std::atomic<bool> gCutAudioWhenVideoTracksEnds{false};
    bool gOS_MoviePaused = false;
};

// The standards in the order the preferences window lists them.
extern const char* const kVideoStandardNames[21];

// The timecode frame rate of a standard: its refresh rate, halved above 30 Hz (where timecode
// counts frame pairs); 29.97 for a name that is no standard.
double framesPerSecondForStandard(const QString& standardName);

// The "AlphaSupport" preference's keyer mode when it exists and is at most 3, else -1.
int32_t getDefaultVideoAlphaKeyingMode(const platform::defaults::Defaults& defaults);

class CVideoPlayer : public QObject {
    Q_OBJECT

public:
    struct Services {
        EngineApi& engine;
        EngineCallbacks callbacks;
        platform::defaults::Defaults& defaults;
        platform::alerts::Presenter& alerts;
        // The program's diagnostic line (platform/appbase's when empty).
        std::function<void(const std::string&)> diagnostic;
    };

    // initWithHDOption:logoOverlay: the initial values, and the output standards registered.
    CVideoPlayer(bool HDOption, bool logoOverlay, Services services, QObject* parent = nullptr);
    ~CVideoPlayer() override;

    // ---- graph ----
    // Builds the graph with `pairs` audio output pairs (1 to 8); true when it was built.
    bool beginVideoOutputWithAudioTracks(int32_t pairs);
    void endVideoOutput();

    // ---- transport (main thread) ----
    bool startPlayingItem(const PlayoutClipPtr& item, bool cue, bool resume);
    void pause(bool unused = false);
    void stop();
    bool playCuedItem();
    bool loadNextItem(const PlayoutClipPtr& item);
    // The seconds the engine reads ahead of the output: "VideoBuffer" raised to 5 and limited to
    // 25, as the graph was last built with (0 before the first build).
    double readAhead() const { return _readAhead; }
    // The seconds from asking for a start to its first frame going out: the least of the last
    // starts of that kind (a switch while playing, or a start that prepares the engine first),
    // or the engine's usual delay before any was seen. A start due at a moment is asked for
    // this much ahead of it.
    // While a start is prepared ahead (prerollItem), the delay of playing it.
    double startDelay(bool whilePlaying) const;
    // A start due at a moment while nothing is on air: prepares the engine on `item` ahead of
    // it (read, decoded, the output open, nothing shown), so that starting it later
    // (startPlayingItem with the same clip, at its in point, not cued) only has the output
    // start. Meanwhile the controller counts as stopped and reports nothing to the documents;
    // any other start, stop or new preparation lets it go. True when prepared (also when it
    // already was, for this clip).
    bool prerollItem(const PlayoutClipPtr& item);
    PlayoutClipPtr prerolledItem() const;
    void dropPreroll();

    // ---- accessors ----
    // Stopped while a start is only prepared ahead.
    int32_t status() const;
    // The state the engine's pulls follow: cued while a start is prepared ahead.
    int32_t pullStatus() const;
    bool isPaused() const;
    bool hasVideoDevice() const { return _hasVideoDevice; }
    bool logoEnabled() const { return _logoEnabled; }
    bool HDEnabled() const { return _HDEnabled; }
    bool useClosedCaption() const { return _useClosedCaption; }
    bool isMute() const { return _mute; }
    bool alphaKey() const { return _alphaKeyState; }
    bool audioSourceFromClip() const { return _audioSourceFromClip; }
    bool isResuming() const { return _isResuming; }
    void setIsResuming(bool resuming) { _isResuming = resuming; }
    bool forceSwitchToSameItem() const { return _forceSwitchToSameItem; }
    void setForceSwitchToSameItem(bool same) { _forceSwitchToSameItem = same; }
    double currentPosition() const { return _currentPosition; }
    PlayoutClipPtr startingItem() const;
    void setStartingItem(PlayoutClipPtr item);
    PlayoutClipPtr loadedNextItem() const;
    void setLoadedNextItem(PlayoutClipPtr item);
    PlayoutClipPtr currentlyPlayingItem() const;
    void setCurrentlyPlayingItem(PlayoutClipPtr item);
    PlayoutClipPtr currentlyReadingItem() const;
    // The reading clip without an airing of it (the next pull starts from it).
    void setCurrentlyReadingItem(PlayoutClipPtr item);
    // The airing the last pull began, and its clip as the reading clip.
    PlayoutAiringPtr currentlyReadingAiring() const;
    void setCurrentlyReadingAiring(PlayoutAiringPtr airing);

    // ---- for the next-clip callbacks (engine threads) ----
    // The state, the starting and loaded next clips and the reading clip, read under their locks.
    // The document settings are left for the caller to add, outside the locks.
    PullSnapshot pullSnapshot() const;
    // A pull while playing found no clip to follow the last one handed out: the engine asks no
    // more until a switch or a new start.
    void engineHeardNoMoreClips();
    // Clear the starting or loaded next clip when it still is `item`.
    void clearStartingItem(const PlayoutClipPtr& item);
    void clearLoadedNextItem(const PlayoutClipPtr& item);
    // The "Wait For Logo" preference.
    bool waitForLogo() const;
    // One line of the program's diagnostic log.
    void diagnostic(const std::string& line) const;
    // The engine's allocation counters, to the engine's debug log.
    void logCounters();

    int32_t newItemUniqueIndex();
    void signalItemNeedRedisplay(PlayoutClipPtr item);

    // ---- outputs ----
    void setAlphaKey(bool on);
    void setAudioSourceFromClip(bool fromClip);
    void mute(bool on);
    int32_t getDefaultVideoAlphaKeyingMode() const;
    void togglePerformanceLog_Progress();
    void togglePerformanceLog_Decompress();
    void togglePerformanceLog_Read();
    void togglePerformanceLog_Output();
    void togglePerformanceLog_Release();
    void logStatus();

    // ---- the preferences window's lists ----
    QStringList audioOutputsArray();
    QList<int32_t> audioOutputsMaxChannelsArray();
    int32_t audioOutputPairLanguage(int32_t pair) const;
    QStringList videoStandardsWithAlphaChannel(int32_t alpha);
    // A null standard gives an empty list.
    QStringList videoOutputsForVideoStandard(const QString& standard, int32_t alpha);
    QStringList videoOutputModesForVideoOutput(const QString& output, const QString& standard, int32_t alpha);
    bool hasHD1080Output() const;
    // The timecode frame rate of the "Video Standard Name" preference.
    double framesPerSecond() const;
    // The seconds of one of the output's frame slots, at the refresh rate of that standard.
    double framePeriod() const;

    // ---- the 0.04 s timer ----
    // One tick: redraws, the engine's idle poll, and the on-air reports to the documents.
    void videoTimer();

    // The engine objects, for the engine callbacks.
    PlayoutGraph& graph() { return _graph; }
    const PlayoutGraph& graph() const { return _graph; }
    EngineApi& engine() const { return _engine; }

private:
    void setStatus(int32_t status);
    void reportTrackInfoProblem(int32_t infoStatus);
    // One device list walk: calls `each` with the output and mode names of every device that
    // supports the standard in the pixel format of `alpha`.
    void forEachVideoDevice(const QString& standard, int32_t alpha,
                            const std::function<void(const QString&, const QString&)>& each);
    // The audio device list walk: the name and channel-pair count of every device.
    void forEachAudioDevice(const std::function<void(const QString&, int32_t)>& each);
    int32_t buildGraph(int32_t pairs);
    // A next playlist loaded after the engine heard that nothing follows the clip on air: a
    // switch, timed to cut the clip on air at its end, has the engine pull it.
    void handLoadedNextToTheEngine();
    // Watches, every millisecond, for the first frame of the start just asked for (asked at
    // `requested`, steady-clock seconds) and keeps how long it took.
    // `kept`: the delays of that kind of start.
    void measureStartDelay(const PlayoutClipPtr& item, std::deque<double>* kept, double requested);
    bool playPrerolledItem(const PlayoutClipPtr& item, double requested);
    void sampleStartDelay();

    EngineApi& _engine;
    const EngineCallbacks _callbacks;
    platform::defaults::Defaults& _defaults;
    platform::alerts::Presenter& _alerts;
    std::function<void(const std::string&)> _diagnostic;

    bool _hasVideoDevice = false;
    bool _logoEnabled = false;
    bool _HDEnabled = false;
    std::atomic<bool> _forceSwitchToSameItem{false};
    std::atomic<bool> _isResuming{false};
    const bool _useClosedCaption = true;
    std::atomic<int32_t> _itemCounter{0};
    double _currentPosition = 0;
    QTimer* _videoTimer = nullptr;
    bool _inVideoTimer = false;
    double _readAhead = 0;
    QTimer* _startDelayTimer = nullptr;
    QTimer* _handOverTimer = nullptr;
    // Compared with, never used: the clip's life is the airing's business.
    const PlayoutClip* _startDelayItem = nullptr;
    std::deque<double>* _startDelayKept = nullptr;
    double _startDelayRequested = 0;
    std::deque<double> _switchDelays, _prepareDelays, _prerolledDelays;
    std::atomic<bool> _engineHeardNoMore{false};

    mutable std::mutex _itemsThatNeedRedisplayLock;
    std::deque<PlayoutClipPtr> _itemsThatNeedRedisplay;

    // The controller lock: _status, _startingItem, _loadedNextItem, _prerolledItem.
    mutable std::mutex _stateLock;
    int32_t _status = kVideoPlayerStatusStopped;
    PlayoutClipPtr _startingItem;
    PlayoutClipPtr _loadedNextItem;
    PlayoutClipPtr _prerolledItem;  // the engine is prepared on it ahead of its start

    mutable std::mutex _currentlyPlayingItemLock;
    PlayoutClipPtr _currentlyPlayingItem;

    mutable std::mutex _currentlyReadingItemLock;
    PlayoutClipPtr _currentlyReadingItem;
    PlayoutAiringPtr _currentlyReadingAiring;

    // The airing on air as the timer last saw it (main thread): whether the controller played
    // it (not only cued) and whether its media output time has begun, that is its first frame
    // reached the output.
    PlayoutAiringPtr _playingAiring;
    bool _playingAiringPlayed = false;
    bool _playingAiringOnOutput = false;
    // Before the airing on air is reported finished: tells its document when it put out no frame.
    void reportAiringWithoutFrame(const PlayoutClipPtr& current, PlayoutDocument* document);

    std::atomic<bool> _alphaKeyState{true};
    std::atomic<bool> _audioSourceFromClip{true};
    std::atomic<bool> _mute{false};

    PlayoutGraph _graph;
};

// The program's one controller, made by the application object at launch.
extern CVideoPlayer* gVideoPlayer;

}  // namespace playout
