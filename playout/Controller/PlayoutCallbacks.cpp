/*
 * Answers the engine's requests for the next clip on the movie, caption and logo tracks, and
 * handles its releases and error reports. In a pull, the first movie call chooses a clip, begins
 * an airing and stores it in the controller as the one being read; the calls for further audio
 * pairs, captions and logo then copy from that airing. The graph's gTrackCounter tells a leading
 * call from a following one, so the order of the movie calls matters. Movie calls add holds to the
 * airing and movie releases remove them, while captions and logo take none. Each callback with
 * work to do runs inside a wrapper that stops exceptions from reaching the engine.
 */
#include "PlayoutCallbacks.h"

#include <syslog.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <string>

#include "CVideoPlayer.h"
#include "platform/appbase/DiagnosticLog.h"

namespace playout {

namespace {

// Null means that engine messages go to vsyslog. It is atomic because it can be replaced while a
// callback on another thread reads it.
std::atomic<SystemLogSink> gSystemLog{nullptr};

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    char line[1024];
    va_list arguments;
    va_start(arguments, pattern);
    // Output longer than 1023 characters is cut off, and the buffer stays terminated.
    std::vsnprintf(line, sizeof line, pattern, arguments);
    va_end(arguments);
    return line;
}

QByteArray fileName(const QString& path) { return QFile::encodeName(path); }

std::string text(const QString& s) { return s.toStdString(); }

// Runs a callback's body; an exception is logged with the callback's name and goes no further.
template <typename Body>
void guarded(const char* callback, const CVideoPlayer* player, Body&& body) noexcept {
    std::string what;
    try {
        body();
        return;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
        what = "an exception of unknown type";
    }
    // Building the line or logging it can throw as well. The function is noexcept, so an exception
    // escaping from here would end the process; the second handler drops it and the message is
    // lost.
    try {
        const std::string line = std::string(callback) + ": exception caught: " + what;
        if (player != nullptr)
            player->diagnostic(line);
        else
            platform::appbase::diagnosticLog(line);
    } catch (...) {
    }
}

// The index of `track` among the audio tracks built, -1 when it is none of them.
int32_t audioPairOf(const PlayoutGraph& g, OS_TrackRecord track) {
    // The graph's count is capped at kMaximumAudioPairs, so a larger value can't lead the loop
    // past the pairs the code supports.
    const int32_t pairs = std::min<int32_t>(g.gNumberOfAudioTracks, kMaximumAudioPairs);
    for (int32_t j = 0; j < pairs; ++j)
        if (g.gAudioTracks[static_cast<size_t>(j)] == track) return j;
    return -1;
}

// gTrackCounter after a call of the movie next-clip callback.
void advanceTrackCounter(PlayoutGraph& g) {
    // With three audio tracks the counter runs 0, 1, 2 and back to 0, so one leading call is
    // followed by two for further pairs. With one track or none it stays at 0 and every call
    // leads.
    const int32_t next = g.gTrackCounter + 1;
    g.gTrackCounter = next < g.gNumberOfAudioTracks ? next : 0;
}

void describeInOut(CVideoPlayer& p, OS_Movie_URLInfoRecord info, double inPoint, double outPoint) {
    p.engine().URLProperty_SetInOut(info, inPoint, outPoint);
    p.diagnostic(format("In point: %f   -   Out point: %f", inPoint, outPoint));
}

void describePicture(CVideoPlayer& p, OS_Movie_URLInfoRecord info, const PlayoutClip& clip) {
    const int32_t h = clip.horizontalPosition(), v = clip.verticalPosition(), w = clip.horizontalSize(),
                  ht = clip.verticalSize();
    p.diagnostic(format("Setting resize: %i - %i - %i - %i", h, v, w, ht));
    p.engine().URLProperty_SetScaleVideo(info, static_cast<int16_t>(h), static_cast<int16_t>(v),
                                         static_cast<int16_t>(w), static_cast<int16_t>(ht));
}

void describeColours(EngineApi& e, OS_Movie_URLInfoRecord info) {
    e.URLProperty_SetStopColor(info, 0, 0, 0, 0);
    e.URLProperty_SetBackgroundColor(info, 0, 0, 0, 0);
}

OS_Video_FieldOrder fieldOrderOf(const PlayoutClip& clip) { return clip.reverseFieldOrder() ? 4 : 0; }

// A further audio pair of the pull that just began an airing: the same clip and points.
void describeSameClip(CVideoPlayer& p, OS_Movie_URLInfoRecord info) {
    EngineApi& e = p.engine();
    PlayoutGraph& g = p.graph();
    p.diagnostic("**** Giving the same URL ****");
    advanceTrackCounter(g);
    const PlayoutAiringPtr airing = p.currentlyReadingAiring();
    // Without an airing to copy, this track is told there is nothing more. The counter goes back
    // to 0 so that the next movie call leads a new pull instead of following a missing one.
    if (airing == nullptr || airing->item == nullptr) {
        e.URLProperty_SetNoMoreURLs(info);
        g.gTrackCounter = 0;
        return;
    }
    const PlayoutClip& r = *airing->item;
    // The clip's values are read before the hold is taken, so an exception while reading leaves
    // the airing's count as it was.
    const QByteArray path = fileName(r.path());
    const auto volume = static_cast<float>(r.volume());
    const OS_Video_FieldOrder fieldOrder = fieldOrderOf(r);
    const int32_t stopType = stopTypeForSameClip(r.playbackMode());
    const bool scales = r.horizontalSize() > 0 && r.verticalSize() > 0;
    // The leader's reference is given out again, so a release from this queue finds the same
    // airing and lowers the same count.
    e.URLProperty_SetReference(info, airing->reference());
    e.URLProperty_SetVolume(info, volume);
    e.URLProperty_SetVideoFieldOrder(info, fieldOrder);
    e.URLProperty_SetPath(info, path.constData());
    // The leader took two holds and each further pair adds one. With three audio pairs that makes
    // 2 + 1 + 1 = 4, one for the video queue and one for each audio queue.
    airing->hold(1);
    e.URLProperty_SetStopType(info, stopType);
    describeColours(e, info);
    if (scales) describePicture(p, info, r);
    describeInOut(p, info, airing->inPoint, airing->outPoint);
}

// The leader of a pull: choose the next clip and begin its airing.
void describeNewClip(CVideoPlayer& p, OS_Movie_URLInfoRecord info) {
    EngineApi& e = p.engine();
    PlayoutGraph& g = p.graph();
    p.diagnostic("**** Giving a new URL ****");
    // The counter moves before anything can fail, and the path that finds no clip sets it back to
    // 0. With two audio tracks it goes from 0 to 1 here, which makes the next movie call a
    // follower.
    advanceTrackCounter(g);

    // The controller is read under its locks; the documents are asked after they are let go.
    PullSnapshot snapshot = p.pullSnapshot();
    const bool resuming = p.isResuming();
    if (snapshot.starting != nullptr)
        if (const auto d = snapshot.starting->heldDocument()) snapshot.startingDocumentCues = d->cue();
    // The shared pointer is kept to the end of the function, so the document can't be destroyed
    // between the questions asked of it here and the request for its next item below.
    const std::shared_ptr<PlayoutDocument> readingDocument =
        snapshot.reading != nullptr ? snapshot.reading->heldDocument() : nullptr;
    if (readingDocument != nullptr) {
        snapshot.readingHasDocument = true;
        snapshot.readingDocumentCues = readingDocument->cue();
        snapshot.readingDocumentChains = readingDocument->chain();
    }
    const PullPlan plan = planNewClip(snapshot);
    // The answer stays null unless the plan is to ask the reading document. The choice below is
    // handed the plan together with the answer, so it can tell which case applies.
    PlayoutClipPtr answer;
    if (plan.take == PullPlan::Take::documentNext && readingDocument != nullptr)
        answer = readingDocument->nextPlayoutItem(snapshot.reading.get(), plan.force, plan.loop);
    const PullChoice choice = chooseNewClip(snapshot, plan, answer);
    if (choice.takesStarting) p.clearStartingItem(snapshot.starting);
    if (choice.takesLoadedNext) p.clearLoadedNextItem(snapshot.loadedNext);
    // Nothing to play: no airing is begun and the one being read stays in place. The controller is
    // told that clips have run out only if the snapshot showed it was not stopped. Resetting the
    // counter lets the next movie call try again as a leader.
    if (choice.clip == nullptr) {
        if (snapshot.status != kVideoPlayerStatusStopped) p.engineHeardNoMoreClips();
        e.URLProperty_SetNoMoreURLs(info);
        g.gTrackCounter = 0;
        return;
    }

    const PlayoutClipPtr& q = choice.clip;
    // Everything is read from the clip before the airing locks it, so that a clip that fails to
    // answer is left as it was.
    const QByteArray path = fileName(q->path());
    const std::string name = text(q->filename());
    const int32_t stopType = stopTypeForNewClip(q->playbackMode(), choice.hold);
    const bool scales = scalesPicture(q->horizontalSize(), q->verticalSize());
    const auto volume = static_cast<float>(q->volume());
    const OS_Video_FieldOrder fieldOrder = fieldOrderOf(*q);
    // A resumed start begins past the in point for this airing alone: the further pairs and the
    // captions take the airing's points, and a later pull of the clip starts at its in point.
    const AiringPoints points = airingPoints(q->inPoint(), q->outPoint(), q->startOffset(), resuming);
    // The flags are cleared only after the points have been worked out from them. Clearing them on
    // both the controller and the clip confines the resume offset to this airing.
    if (resuming) {
        p.setIsResuming(false);
        q->setIsResuming(false);
    }

    // From here the airing is in the registry, and the engine's releases take it out again. The
    // holds must be in place before the engine gets the reference, or an early release would end
    // the airing too soon.
    const PlayoutAiringPtr airing = PlayoutAiring::begin(q, &p, points.inPoint, points.outPoint, points.offset);
    // The video track and the first audio pair share its reader: two queues hold it.
    airing->hold(2);
    e.URLProperty_SetReference(info, airing->reference());
    p.diagnostic("Setting URLRef to: " + name);
    p.signalItemNeedRedisplay(q);
    e.URLProperty_SetStopType(info, stopType);
    describeColours(e, info);
    if (scales) describePicture(p, info, *q);
    describeInOut(p, info, points.inPoint, points.outPoint);
    e.URLProperty_SetPath(info, path.constData());
    e.URLProperty_SetVolume(info, volume);
    e.URLProperty_SetVideoFieldOrder(info, fieldOrder);
    // Stored last, once the engine has the full description. If a step above throws, followers
    // still see the previous airing rather than one only partly described.
    p.setCurrentlyReadingAiring(airing);
}

// Sets up the audio choice and reader sharing for the calling track, then describes the clip as
// leader or follower. The two parts are independent: the track decides the first, while
// gTrackCounter alone decides the second.
void movieNextClip(CVideoPlayer& p, OS_TrackRecord track, OS_Movie_URLInfoRecord info) {
    EngineApi& e = p.engine();
    PlayoutGraph& g = p.graph();
    if (track == g.gVideoTrack) {
        e.URLProperty_SetCutAudioWhenVideoTracksEnds(info, g.gCutAudioWhenVideoTracksEnds);
        e.URLProperty_SetForceSynchronizationAtStart(info, true);
        p.logCounters();
        // A language of -1 means that none is set for the pair, so the audio track is picked by
        // position. The first pair takes index 1, and further pairs take their own index plus one,
        // so pair 2 takes 3.
        const int32_t language = p.audioOutputPairLanguage(0);
        if (language == -1)
            e.URLProperty_SetAudioTrackIndex(info, 1, 1);
        else
            e.URLProperty_SetAudioTrackByLanguage(info, language, 1);
        e.URLProperty_SetSharedTrack(info, g.gAudioTracks[0]);
    } else {
        const int32_t pair = audioPairOf(g, track);
        // The first audio pair names the video track as its partner, the mirror of what the video
        // branch does. A track that isn't among the audio tracks gives -1 and is treated the same
        // way.
        if (pair <= 0) {
            e.URLProperty_SetSharedTrack(info, g.gVideoTrack);
        } else {
            const int32_t language = p.audioOutputPairLanguage(pair);
            if (language == -1)
                e.URLProperty_SetAudioTrackIndex(info, pair + 1, 1);
            else
                e.URLProperty_SetAudioTrackByLanguage(info, language, 0);
        }
    }
    // With two audio tracks, the first call finds 0 and chooses a clip, the second finds 1 and
    // repeats it, and the third finds 0 and chooses again.
    if (g.gTrackCounter > 0)
        describeSameClip(p, info);
    else
        describeNewClip(p, info);
}

// The airing the pull's leader just began, while the player runs.
PlayoutAiringPtr followedAiring(const CVideoPlayer& p) {
    // The stored airing may outlast playback, so the status is checked first; a stopped player
    // gives captions and logo nothing to follow.
    if (p.pullStatus() == kVideoPlayerStatusStopped) return nullptr;
    PlayoutAiringPtr airing = p.currentlyReadingAiring();
    return airing != nullptr && airing->item != nullptr ? airing : nullptr;
}

// Captions point at the movie's own file and use the airing's in and out points, so a resumed clip
// starts its captions at the same place as its picture. No hold is taken, so the caption release
// has nothing to undo.
void captionNextClip(CVideoPlayer& p, OS_Movie_URLInfoRecord info) {
    EngineApi& e = p.engine();
    const PlayoutAiringPtr airing = followedAiring(p);
    if (airing == nullptr) {
        e.URLProperty_SetNoMoreURLs(info);
        return;
    }
    e.URLProperty_SetReference(info, airing->reference());
    e.URLProperty_IgnoreWhenWrong(info);
    e.URLProperty_SetPath(info, fileName(airing->item->path()).constData());
    e.URLProperty_DontWaitForMeToStart(info);
    describeInOut(p, info, airing->inPoint, airing->outPoint);
}

// The path without its last extension, as a file name's extension is counted.
QString withoutExtension(const QString& path) {
    // The dot must come after the first character of the file name. "/a/clip.mov" becomes
    // "/a/clip", while "/a.b/clip" and "/a/.clip" are returned unchanged, as is a path with no
    // dot.
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot > slash + 1 ? path.left(dot) : path;
}

}  // namespace

// Tells whether a logo file is there. A path that has an extension is tested as it stands;
// otherwise .png, .tga and .psd are tried in that order and the first match wins. The path is
// changed only when such a match is found, so on failure the caller's string is intact.
bool logoFileExistsAt(QString& path) {
    if (withoutExtension(path) != path) return QFileInfo::exists(path);
    for (const char* extension : {".png", ".tga", ".psd"}) {
        const QString candidate = path + QLatin1String(extension);
        if (QFileInfo::exists(candidate)) {
            path = candidate;
            return true;
        }
    }
    return false;
}

// A logo lying beside the movie under the same base name takes precedence over the clip's own logo
// path: for "/m/news.mov", "/m/news.png" is tried first. The fallback path is returned without
// checking that the file exists. A clip that shouldn't show a logo gives a null string.
QString logoPathForClip(const PlayoutClip& clip) {
    if (!clip.shouldOverlayLogo()) return QString();
    const QString moviePath = clip.path();
    if (!moviePath.isEmpty()) {
        QString namedAfterClip = withoutExtension(moviePath);
        if (logoFileExistsAt(namedAfterClip)) return namedAfterClip;
    }
    return clip.logoPath();
}

namespace {

// Follows the movie's airing as captions do and takes no hold on it. In and out points are not
// set, and whether playback may start without the logo depends on the controller's waitForLogo
// setting.
void logoNextClip(CVideoPlayer& p, OS_Movie_URLInfoRecord info) {
    EngineApi& e = p.engine();
    const PlayoutAiringPtr airing = followedAiring(p);
    if (airing == nullptr) {
        e.URLProperty_SetNoMoreURLs(info);
        return;
    }
    e.URLProperty_SetReference(info, airing->reference());
    e.URLProperty_IgnoreWhenWrong(info);
    if (!p.waitForLogo()) e.URLProperty_DontWaitForMeToStart(info);
    e.URLProperty_SetPath(info, fileName(logoPathForClip(*airing->item)).constData());
}

// ---- the callbacks ----

int32_t myOS_Movie_GetNextURL(OS_TrackRecord track, void* referenceValue, OS_Movie_URLInfoRecord info) {
    auto* player = static_cast<CVideoPlayer*>(referenceValue);
    guarded("myOS_Movie_GetNextURL", player, [&] {
        if (player != nullptr) movieNextClip(*player, track, info);
    });
    // The result is 0 even when the body threw or there was no controller, so the return value
    // tells the engine nothing about a failure.
    return 0;
}

// The engine passes no controller here, so the global one serves only to log an exception. The
// release message goes to the controller that the airing itself remembers. The returned pointer
// keeps the airing alive for that message even when this was its last release.
void myOS_Movie_ReleasedURL(OS_Movie_ClipReference reference) {
    guarded("myOS_Movie_ReleasedURL", gVideoPlayer, [&] {
        if (reference == nullptr) return;
        const PlayoutAiringPtr airing = PlayoutAiring::release(reference);
        if (airing != nullptr && airing->player != nullptr && airing->item != nullptr)
            airing->player->diagnostic("Released Movie URL: " + text(airing->item->filename()));
    });
}

int32_t myOS_ClosedCaption_GetNextURL(OS_TrackRecord, void* referenceValue, OS_Movie_URLInfoRecord info) {
    auto* player = static_cast<CVideoPlayer*>(referenceValue);
    guarded("myOS_ClosedCaption_GetNextURL", player, [&] {
        if (player != nullptr) captionNextClip(*player, info);
    });
    return 0;
}

// Captions carry the movie's reference but add no hold. Releasing the airing here would take away
// a hold that belongs to a video or audio queue and end the airing early.
void myOS_ClosedCaption_ReleasedURL(OS_Movie_ClipReference) {}

int32_t myOS_Logo_GetNextURL(OS_TrackRecord, void* referenceValue, OS_Movie_URLInfoRecord info) {
    auto* player = static_cast<CVideoPlayer*>(referenceValue);
    guarded("myOS_Logo_GetNextURL", player, [&] {
        if (player != nullptr) logoNextClip(*player, info);
    });
    return 0;
}

// Left empty for the same reason as the caption release: the logo track holds nothing.
void myOS_Logo_ReleasedURL(OS_Movie_ClipReference) {}

// Sends one engine report to two places: a formatted line to the engine's debug log, and the raw
// pattern with its arguments to the system log. A null pattern leaves the message empty and skips
// the system log.
void reportEngineError(OS_Movie_ErrorType kind, OS_Movie_Error_ID identifier, double delay, const char* pattern,
                       va_list arguments) {
    // The argument list is read twice, each time through a copy of its own.
    char message[512] = {};
    if (pattern != nullptr) {
        va_list copy;
        // Formatting uses up an argument list, so the original is left untouched for the second
        // reading below.
        va_copy(copy, arguments);
        std::vsnprintf(message, sizeof message, pattern, copy);
        va_end(copy);
    }
    // Reports can arrive while no controller exists; the real engine's log is used then.
    EngineApi& engine = gVideoPlayer != nullptr ? gVideoPlayer->engine() : RealEngineApi::instance();
    char line[700];
    // Kind 0 is logged as an error and any other value as a warning.
    if (kind == 0)
        std::snprintf(line, sizeof line, "#### !! OS_Movie reports Error: %d, %s !! ####", identifier, message);
    else
        std::snprintf(line, sizeof line, "#### OS_Movie reports Warning: %d, %s ####", identifier, message);
    engine.Debug_Log(line);

    if (pattern != nullptr) {
        va_list copy;
        va_copy(copy, arguments);
        if (SystemLogSink sink = gSystemLog.load())
            sink(LOG_INFO, pattern, copy);
        else
            vsyslog(LOG_INFO, pattern, copy);
        va_end(copy);
    }

    // Either condition is enough. A delay of exactly 5.0 doesn't trigger the notice, while the
    // special identifier does so whatever the delay.
    if (delay > 5.0 || identifier == -99999) {
        std::snprintf(line, sizeof line,
                      "#### !!@#@!#@#!#!#@!@# --------------ENGINE REQUIRES A RESTART----------- (expected delay is "
                      "%f) ErrorID= %d  !@#@!#@#!#!#@!@#",
                      delay, identifier);
        engine.Debug_Log(line);
    }
}

void myOS_Movie_ErrorMsg(OS_MovieRecord, OS_TrackRecord, OS_Movie_ClipReference, OS_Movie_ErrorType kind,
                         OS_Movie_Error_ID identifier, double delay, const char* pattern, va_list arguments) {
    guarded("myOS_Movie_ErrorMsg", gVideoPlayer,
            [&] { reportEngineError(kind, identifier, delay, pattern, arguments); });
}

}  // namespace

// The callbacks have internal linkage, so this table is how code elsewhere gets hold of them. It
// is built afresh on each call and shares no state between callers.
EngineCallbacks playoutEngineCallbacks() {
    EngineCallbacks table;
    table.myOS_Movie_GetNextURL = &myOS_Movie_GetNextURL;
    table.myOS_Movie_ReleasedURL = &myOS_Movie_ReleasedURL;
    table.myOS_ClosedCaption_GetNextURL = &myOS_ClosedCaption_GetNextURL;
    table.myOS_ClosedCaption_ReleasedURL = &myOS_ClosedCaption_ReleasedURL;
    table.myOS_Logo_GetNextURL = &myOS_Logo_GetNextURL;
    table.myOS_Logo_ReleasedURL = &myOS_Logo_ReleasedURL;
    table.myOS_Movie_ErrorMsg = &myOS_Movie_ErrorMsg;
    return table;
}

// Passing null brings back vsyslog. A report that has already loaded the old sink still finishes
// with it, so that function must remain callable.
void setEngineErrorSystemLog(SystemLogSink sink) { gSystemLog = sink; }

}  // namespace playout
