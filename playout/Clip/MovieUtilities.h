#pragma once
// Plain functions over movies for the clip checks: opening a movie's structure without touching
// the files its data references name, the video codec, whether a codec component may be used
// from several threads, the file behind each video and sound track, and RoundToUnit, which the
// documents use to round times to 0.04 s steps. No state; main thread.
//
// A "movie" here is the movie file's box structure as walked by the movie layer, data
// references unresolved; the movie opened for playing is the layer's MovieFile.
#include <cstdint>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>

#include "platform/movie/MovieBoxes.h"

namespace playout {

using OSType = std::uint32_t;
using OSErr = std::int16_t;

inline constexpr OSErr kParamErr = -50;
// A track whose media does not lie in exactly one file, or a second video track.
inline constexpr OSErr kInvalidDataRefCount = -2028;
// Asking for a video track's sample references where its pictures are stored out of display order.
inline constexpr OSErr kPicturesReordered = -9461;

struct ToolboxMovie {
    QString path;                        // the file it was opened from
    platform::movie::MovieBoxes boxes;
};

// Opens the movie's structure at a POSIX path. -50 for a null path; else 0 and the movie, or the
// movie layer's code.
int OpenMovieWithoutResolvingDataRefs(const QString& path, std::unique_ptr<ToolboxMovie>& movie);

// The first sample description's format of the first video track; "null" without one or when
// the track has no description.
OSType GetMovieVideoCodecType(const ToolboxMovie& movie);

// Over the movie layer's codec components: YES when a component of that type and subtype carries
// the thread-safe flag or none matches; NO when some match and none carries it.
bool IsComponentThreadSafe(OSType componentType, OSType componentSubtype);

// The file holding the movie's one video track and a copy of its first sample description.
// Visual tracks are those of video, caption, subtitle, text and timecode media; tracks whose
// description is of caption or timecode data ("atcc", "c608", "c708", "tmcd") are passed over.
// A self-contained data reference is the movie's own file; an external one gives the file it
// names (empty when it names none readable). -2028 when the video track's media has other than
// one data reference or a second video track exists (the description is then none). 0 with
// both outs unset when the movie has no visual track.
OSErr GetVideoElementaryInfoForMovie(const ToolboxMovie& movie, QString& path,
                                     std::optional<QByteArray>& sampleDescription);

// The same for the sound track at `index` (from 0); -2028 when there is none.
OSErr GetAudioElementaryInfoForMovie(const ToolboxMovie& movie, int index, QString& path,
                                     std::optional<QByteArray>& sampleDescription);

// The number of sound tracks.
int CountAudioTracks(const ToolboxMovie& movie);

// value / unit rounded to the nearest whole number (halves away from zero), times unit.
double RoundToUnit(double value, double unit);

// Media types with the visual characteristic, and with the audible one. Caption, subtitle and
// timecode media count as visual: they can be shown, but they carry no picture.
bool isVisualMediaType(OSType mediaType);
bool isAudibleMediaType(OSType mediaType);

// The movie's picture track: its first video track whose samples are neither captions nor
// timecode, wherever it stands among the tracks; null when it has none.
const platform::movie::TrackBoxes* firstPictureTrack(const platform::movie::MovieBoxes& movie);

}  // namespace playout
