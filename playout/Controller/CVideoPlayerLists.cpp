// The lists of the engine's sound and video devices that the preferences offer, and the
// languages of the audio pairs.
#include "CVideoPlayer.h"

#include <QByteArray>

#include "platform/defaults/Defaults.h"

namespace playout {

namespace {

// The longest device or mode name the engine is asked for.
constexpr int32_t kNameCapacity = 512;

}  // namespace

// Rebuilds the engine's device list first, so a walk sees the devices as they are now, then asks
// for numbers 1, 2, 3 and so on. The status of each query is not looked at; only an empty name
// ends the walk.
void CVideoPlayer::forEachAudioDevice(const std::function<void(const QString&, int32_t)>& each) {
    _engine.Output_BuildAudioInfo();
    for (int32_t n = 1;; ++n) {
        // Zeroed anew for every number: a query that writes nothing leaves the name empty and ends
        // the loop. Declared outside the loop, it would still hold the last device's name and the
        // walk would not stop.
        char name[kNameCapacity] = {};
        int32_t channels = 0;
        _engine.Output_GetAudioInfo(n, name, kNameCapacity, &channels);
        // A name that fills all 512 bytes would otherwise have no terminator, and fromUtf8 would
        // read past the buffer.
        name[kNameCapacity - 1] = '\0';
        if (name[0] == '\0') break;  // past the last device
        each(QString::fromUtf8(name), channels);
    }
}

// Entry i belongs with entry i of audioOutputsMaxChannelsArray(), as both keep the engine's order
// and drop nothing. Each makes its own walk, so the match holds only while the devices stay the
// same between the two calls.
QStringList CVideoPlayer::audioOutputsArray() {
    QStringList names;
    forEachAudioDevice([&](const QString& name, int32_t) { names << name; });
    return names;
}

// Counts channel pairs, not single channels. Nothing is filtered out here, not even a zero count,
// because that would shift the later entries against the names.
QList<int32_t> CVideoPlayer::audioOutputsMaxChannelsArray() {
    QList<int32_t> counts;
    forEachAudioDevice([&](const QString&, int32_t channels) { counts << channels; });
    return counts;
}

// Pairs count from 0: with two pairs built, 0 and 1 are looked up and 2 gives -1. A preference
// list shorter than the graph also gives -1 for the pairs it doesn't reach.
int32_t CVideoPlayer::audioOutputPairLanguage(int32_t pair) const {
    if (pair < 0 || pair >= _graph.gNumberOfAudioTracks) return -1;
    const platform::plist::Array languages = _defaults.array(QStringLiteral("Audio Outputs Languages"));
    if (static_cast<size_t>(pair) >= languages.size()) return -1;
    return static_cast<int32_t>(languages[static_cast<size_t>(pair)].toInteger());
}

// Only a null standard stops here without touching the engine; an empty but non-null one is still
// put to it.
void CVideoPlayer::forEachVideoDevice(const QString& standard, int32_t alpha,
                                      const std::function<void(const QString&, const QString&)>& each) {
    if (standard.isNull()) return;
    // Held in a local because constData() points into it and is used on every turn of the loop.
    const QByteArray name = standard.toUtf8();
    // Zero and negative values both mean no alpha; any positive value asks for the format with an
    // alpha channel.
    const OS_Video_PixelFormat pixelFormat = alpha > 0 ? kOS_Video_PixelFormat_32ARGB : kOS_Video_PixelFormat_422YpCbCr8;
    _engine.Output_BuildVideoInfo();
    for (int32_t n = 1;; ++n) {
        char output[kNameCapacity] = {}, mode[kNameCapacity] = {};
        // Unlike the audio walk, the end is told by a non-zero status, so the names are read only
        // after a query that succeeded.
        if (_engine.Output_GetVideoInfo(n, name.constData(), output, mode, pixelFormat, kNameCapacity) != 0) break;
        output[kNameCapacity - 1] = mode[kNameCapacity - 1] = '\0';
        each(QString::fromUtf8(output), QString::fromUtf8(mode));
    }
}

// Costs one full device walk per standard, 21 list rebuilds in all, so it is better called once
// and kept than called repeatedly.
QStringList CVideoPlayer::videoStandardsWithAlphaChannel(int32_t alpha) {
    QStringList standards;
    for (const char* name : kVideoStandardNames)
        if (!videoOutputsForVideoStandard(QString::fromLatin1(name), alpha).isEmpty()) standards << QString::fromLatin1(name);
    return standards;
}

// The walk reports an output once for each of its modes, so names repeat. Reports of A/m1, A/m2
// and B/m1 give A, B, in the order first seen.
QStringList CVideoPlayer::videoOutputsForVideoStandard(const QString& standard, int32_t alpha) {
    QStringList outputs;
    forEachVideoDevice(standard, alpha, [&](const QString& output, const QString&) {
        if (!outputs.contains(output)) outputs << output;
    });
    return outputs;
}

// The output name must match exactly, case included, so pass one taken from
// videoOutputsForVideoStandard() for the same standard and alpha.
QStringList CVideoPlayer::videoOutputModesForVideoOutput(const QString& output, const QString& standard, int32_t alpha) {
    QStringList modes;
    forEachVideoDevice(standard, alpha, [&](const QString& o, const QString& mode) {
        if (o == output) modes << mode;
    });
    return modes;
}

}  // namespace playout
