// Engine demo: what the run command starts until the playout program exists.
// It writes a short playlist with the ffmpeg command (three stamped SD clips with a tone each, one
// with captions, and a PNG logo), builds the graph the way the controller does, plays the clips
// back to back onto "Movie File Output" and "WAV File Output", and reads the recording back to
// tell what went to air.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OSMovie.h"
#include "OSMovieVersion.h"
#include "OS_Kernel.h"
#include "PlayoutGraph.h"

namespace {

// Every frame carries its number in a row of black and white blocks at the top of the picture:
// bits 0-8 the frame of the clip, bits 9-13 the clip.
constexpr int kStampBits = 14;
// The 14 blocks take 14 * 48 = 672 pixels, which must stay within the 720 of kWidth. They are half
// as high as they are wide, so the stamp covers only the top 24 lines.
constexpr int kBlock = 48;
constexpr int kWidth = 720, kHeight = 576;
// Two seconds at 25 fps. The frame has nine bits of the stamp, so a clip must not have more than
// 512 frames.
constexpr int kFramesPerClip = 50;
// The stamp holds the clip number plus one in five bits, which leaves room for at most 31 clips.
constexpr int kClipCount = 3;

// Both cue times, 0 s and 1 s 15 frames, fall inside the two-second clip.
const char* kScc =
    "Scenarist_SCC V1.0\n\n00:00:00;00\t9420 9420 94ae 94ae 9452 9452 97a1 97a1 c8e5 ecec ef80 942f 942f\n\n"
    "00:00:01;15\t942c 942c\n\n";

// Makes one shell word of any text. A single quote inside closes the quoting, adds an escaped
// quote and opens it again, so it's becomes 'it'\''s'. MakeClip relies on this: its filter text
// has quotes of its own, and they must reach ffmpeg unchanged to protect the commas of the
// expression.
std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// True only when the shell could be started and the command ended with status 0.
bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

// Returns the raw bytes the command wrote to its standard output, zeros included, since each piece
// is appended by its length. The exit status is not passed on: a command that fails shows up as
// empty or short output, so callers have to check the size.
std::string Capture(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// Builds the geq luma formula. Inside the stamp, block floor(X/48) shows that bit of N + (clip +
// 1) * 512, as 16 for 0 and 235 for 1. Frame 3 of clip 1 gives 3 + 1024 = 1027, so blocks 0, 1 and
// 10 are white. The rest of the picture is a flat grey per clip: 60, 100 or 140. The clip counts
// from one so that a black frame, which reads as 0, belongs to no clip.
std::string StampExpression(int clip) {
    std::string e = "if(lt(Y," + std::to_string(kBlock / 2) + ")*lt(X," + std::to_string(kStampBits * kBlock) +
                    "),16+219*mod(floor((N+" + std::to_string((clip + 1) * 512) + ")/pow(2,floor(X/" +
                    std::to_string(kBlock) + "))),2)," + std::to_string(60 + clip * 40) + ")";
    return e;
}

// The clip is encoded under a ".part" name and renamed only when ffmpeg succeeds, so a failed
// encode never replaces the file at path. That name tells ffmpeg nothing about the format, hence
// the explicit "-f mov". The tones are 440, 880 and 1320 Hz for clips 0 to 2.
bool MakeClip(const std::string& path, int clip, const std::string& scc) {
    std::string command = "ffmpeg -y -loglevel error -f lavfi -i " +
                          Quote("color=c=black:s=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                                ":r=25:d=" + std::to_string(kFramesPerClip / 25.0) + ",format=yuv422p,geq=lum='" + StampExpression(clip) + "':cb=128:cr=128") +
                          " -f lavfi -i " + Quote("sine=frequency=" + std::to_string(440 * (clip + 1)) + ":sample_rate=48000:duration=" +
                                std::to_string(kFramesPerClip / 25.0));
    // The captions become input 2, after the picture (0) and the tone (1). The "-map 2:s" below
    // counts on that order and is added under the same condition.
    if (!scc.empty()) command += " -i " + Quote(scc);
    command += " -map 0:v -map 1:a";
    if (!scc.empty()) command += " -map 2:s -c:s copy";
    // Standard input comes from /dev/null so that ffmpeg does not take keystrokes from the
    // terminal the demo runs in.
    command += " -c:v prores_ks -profile:v 2 -c:a pcm_s16le -ac 2 -f mov " + Quote(path + ".part") + " </dev/null";
    return Run(command) && std::rename((path + ".part").c_str(), path.c_str()) == 0;
}

// The logo: an opaque red box, transparent everywhere else. The alpha is computed per pixel
// (a box drawn onto a transparent canvas would keep the canvas's alpha 0 and show nothing).
constexpr int kLogoX = 600, kLogoY = 480, kLogoW = 96, kLogoH = 64;
// ShowsLogo works out the colour it expects from these same values, so the drawn logo and the
// check change together.
constexpr int kLogoR = 255, kLogoG = 0, kLogoB = 0;

// Draws a picture of the full frame size with the box already in its place. The between() function
// includes both ends, hence the "- 1": columns 600 to 695 and rows 480 to 543. The nullsrc source
// never ends, so "-frames:v 1" is what stops the command.
bool MakeLogo(const std::string& path) {
    // Commas inside the expression are escaped for the filter graph.
    const std::string inside = "between(X\\," + std::to_string(kLogoX) + "\\," + std::to_string(kLogoX + kLogoW - 1) +
                               ")*between(Y\\," + std::to_string(kLogoY) + "\\," + std::to_string(kLogoY + kLogoH - 1) + ")";
    return Run("ffmpeg -y -loglevel error -f lavfi -i " +
               Quote("nullsrc=s=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) + ",format=rgba,geq=r=" +
                     std::to_string(kLogoR) + ":g=" + std::to_string(kLogoG) + ":b=" + std::to_string(kLogoB) +
                     ":a=if(" + inside + "\\,255\\,0)") +
               " -frames:v 1 -update 1 " + Quote(path) + " </dev/null");
}

// True when every pixel pair of one recorded logo box ('2vuy' bytes) is the logo's colour in
// video-range BT.601, within the colour conversion's rounding.
bool ShowsLogo(const std::string& box, size_t at) {
    // For the pure red logo these come to Y 81 (16 + 65.481), Cb 90 (128 - 37.797) and Cr 240 (128
    // + 112).
    const int y = static_cast<int>(std::lround(16 + (65.481 * kLogoR + 128.553 * kLogoG + 24.966 * kLogoB) / 255));
    const int cb = static_cast<int>(std::lround(128 + (-37.797 * kLogoR - 74.203 * kLogoG + 112.0 * kLogoB) / 255));
    const int cr = static_cast<int>(std::lround(128 + (112.0 * kLogoR - 93.786 * kLogoG - 18.214 * kLogoB) / 255));
    constexpr int kSlack = 3;
    // Four bytes, in the order Cb, Y, Cr, Y, describe two neighbouring pixels. The box takes 96 *
    // 64 * 2 = 12288 bytes, and the caller must make sure that many follow "at".
    for (size_t i = 0; i + 4 <= static_cast<size_t>(kLogoW * kLogoH * 2); i += 4) {
        const auto* p = reinterpret_cast<const uint8_t*>(box.data() + at + i);
        if (std::abs(p[0] - cb) > kSlack || std::abs(p[1] - y) > kSlack || std::abs(p[2] - cr) > kSlack ||
            std::abs(p[3] - y) > kSlack)
            return false;
    }
    return true;
}

// ---- the application ----

playout::Playlist gPlaylist;
// Counts warnings as well as errors. Being atomic, the count stays right even when reports arrive
// on different threads.
std::atomic<int> gErrors{0};

// The engine's report callback, handed over in CreateMovie. A message longer than the buffer is
// cut to 1023 characters, and a null format prints as an empty text.
void ErrorReport(OS_MovieRecord, OS_TrackRecord, OS_Movie_ClipReference, OS_Movie_ErrorType kind,
                 OS_Movie_Error_ID id, double, const char* format, va_list arguments) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format != nullptr ? format : "", arguments);
    std::fprintf(stderr, "engine %s %d: %s\n", kind == kOS_Movie_ErrorType_Warning ? "warning" : "error",
                 static_cast<int>(id), text);
    gErrors.fetch_add(1);
}

// Returns 1 whatever the status, so that main can print and leave in one statement. Callers pass
// -1 where they have no status of their own to show.
int Fail(const std::string& what, int32_t status) {
    std::fprintf(stderr, "engine demo: %s failed (status %d)\n", what.c_str(), static_cast<int>(status));
    return 1;
}

// Finds the file whose name starts with "Output " and ends with the suffix and which was changed
// last. The demo folder is kept between runs, so several may match. The result is empty when the
// folder cannot be read or nothing matches.
std::string NewestRecording(const std::string& folder, const std::string& suffix) {
    std::string best;
    time_t bestTime = 0;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // The length test has to come before compare(), whose start position name.size() -
            // suffix.size() would wrap around for a shorter name.
            if (name.rfind("Output ", 0) != 0 || name.size() < suffix.size() ||
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            struct stat st {};
            const std::string path = folder + "/" + name;
            // The first match is taken whatever its time. With equal times, which are whole
            // seconds here, the entry read later wins.
            if (stat(path.c_str(), &st) == 0 && (best.empty() || st.st_mtime >= bestTime)) {
                best = path;
                bestTime = st.st_mtime;
            }
        }
        closedir(dir);
    }
    return best;
}

}  // namespace

// Prepares the files, sets up the engine, plays, takes the engine down, and only then reads the
// recording. An early return before the movie exists simply ends the process; once it exists,
// failures go through check() so that the cleanup still runs.
int main(int argc, char** argv) {
    std::printf("Corvane Video engine demo (engine %s)\n", kOSMovieEngineVersion);
    const auto started = std::chrono::steady_clock::now();
    std::string folder;
    if (argc > 1) {
        folder = argv[1];
    } else {
        const char* cache = std::getenv("XDG_CACHE_HOME");
        const char* home = std::getenv("HOME");
        // A relative XDG_CACHE_HOME is ignored, as the XDG convention asks. Without it the folder
        // goes under $HOME/.cache, or /tmp/.cache when HOME is not set either.
        folder = (cache != nullptr && cache[0] == '/') ? std::string(cache)
                                                        : std::string(home != nullptr ? home : "/tmp") + "/.cache";
        folder += "/Corvane Video/engine-demo";
    }
    if (!Run("mkdir -p " + Quote(folder))) return Fail("making the demo folder " + folder, -1);
    // Set before the first call into the engine. NewestRecording later searches this same folder.
    setenv("CORVANE_RECORDING_FOLDER", folder.c_str(), 1);
    std::printf("Demo folder: %s\n", folder.c_str());

    // The playlist.
    const std::string scc = folder + "/captions.scc";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before ffmpeg reads it for the third clip.
    std::ofstream(scc) << kScc;
    for (int clip = 0; clip < kClipCount; ++clip) {
        const std::string path = folder + "/clip" + std::to_string(clip + 1) + ".mov";
        if (!MakeClip(path, clip, clip == 2 ? scc : std::string()))
            return Fail("writing the demo clip " + path + " with the ffmpeg command", -1);
        gPlaylist.clips.push_back(path);
    }
    // The logo shows over the middle clip only.
    const std::string logo = folder + "/logo.png";
    // Runs parallel to gPlaylist.clips, with an empty string for a clip without a logo. It needs
    // one entry per clip, because the report at the end indexes it with every clip number.
    gPlaylist.logos = {std::string(), logo, std::string()};
    if (!MakeLogo(logo)) return Fail("writing the demo logo with the ffmpeg command", -1);
    std::printf("Playlist: %d clips of %d frames (720x576, 25 fps, ProRes), captions on clip 3, logo on clip 2\n",
                kClipCount, kFramesPerClip);

    // The standards, as the controller registers them.
    std::string standardFailed;
    if (int32_t s = playout::RegisterStandards(&standardFailed); s != 0)
        return Fail("registering the standard " + standardFailed, s);

    // The engine writes its logs into a folder the application has made.
    const std::string logs = folder + "/Logs";
    // The folder is still there from an earlier run as a rule, so EEXIST counts as success.
    if (::mkdir(logs.c_str(), 0755) != 0 && errno != EEXIST) return Fail("making the log folder " + logs, errno);
    if (int32_t s = OS_Debug_Init(kOSMovieEngineVersion, logs.c_str(), "Corvane_LOG_", "Corvane_ERR_", true); s != 0)
        return Fail("setting up the engine logs in " + logs, s);
    // Both lists are built before an output is looked up by name, and are released at the end,
    // after the movie is gone.
    if (int32_t s = OS_Output_BuildVideoInfo(); s != 0) return Fail("listing the video outputs", s);
    if (int32_t s = OS_Output_BuildAudioInfo(); s != 0) return Fail("listing the audio outputs", s);
    const char* standard = "SD 50Hz (PAL)";
    char output[256] = {}, mode[256] = {};
    if (!playout::FindVideoOutput(standard, "Movie File Output", output, mode))
        return Fail("finding \"Movie File Output\" for SD 50Hz (PAL)", -1);

    OS_MovieRecord movie = nullptr;
    if (int32_t s = playout::CreateMovie(playout::EngineSizes{}, &ErrorReport, &movie); s != 0)
        return Fail("OS_Movie_Create", s);
    int status = 0;
    // Keeps and prints only the first failure; later ones leave status alone. The result tells
    // whether this one call succeeded, so calls can be chained with &&.
    auto check = [&](const char* what, int32_t s) {
        if (s != 0 && status == 0) status = Fail(what, s);
        return s == 0;
    };
    std::string step;
    // Called in a statement of its own because BuildGraph fills in step. Within one call to
    // check(), the order of the arguments is not fixed, and step.c_str() could be taken before the
    // name is there.
    const int32_t builtStatus = playout::BuildGraph(movie, gPlaylist, standard, output, mode, "WAV File Output", &step);
    const bool built = check(step.c_str(), builtStatus);

    // Each call is made only if the one before it succeeded, so OS_Movie_Stop below is reached
    // only for a movie that was started.
    if (built && check("OS_Movie_PrepareStart", OS_Movie_PrepareStart(movie, false, true)) &&
        check("OS_Movie_Play", OS_Movie_Play(movie, true))) {
        std::printf("Playing...\n");
        // The idle loop: the engine stops the playout itself once the last clip has played to
        // its end (or, at the latest, well past the playlist's length).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kClipCount * kFramesPerClip / 25 + 8);
        // The deadline is 3 * 50 / 25 + 8 = 14 seconds after the start, so the loop ends even if
        // the track never reports that it has stopped.
        while (std::chrono::steady_clock::now() < deadline) {
            OS_Movie_DoIdle(movie);
            bool playing = false;
            OS_Movie_ClipReference onAir = nullptr;
            double time = 0;
            OS_Track_GetInfo(gPlaylist.video, &playing, &onAir, &time);
            if (!playing) break;
            // 40 ms is one frame at 25 fps.
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        // Reached both when the track has stopped by itself and when the deadline has passed.
        check("OS_Movie_Stop", OS_Movie_Stop(movie));
    }
    // The cleanup also runs after a failed build or start, which is why status is returned only
    // below it. The movie goes first, then the engine's globals, then the output lists, in the
    // reverse of the order they were built in.
    OS_Movie_Delete(&movie);
    OS_Movie_Delete_Globals();
    OS_Output_ReleaseAudioInfo();
    OS_Output_ReleaseVideoInfo();
    if (status != 0) return status;

    // What went to air.
    const std::string recording = NewestRecording(folder, ".mov");
    const std::string wav = NewestRecording(folder, ".wav");
    char logPath[1024] = {};
    OS_Debug_GetOpenFilePath(0, logPath, sizeof logPath);
    std::printf("Recording:   %s\n", recording.empty() ? "(none)" : recording.c_str());
    std::printf("Audio:       %s\n", wav.empty() ? "(none)" : wav.c_str());
    std::printf("Engine logs: %s%s%s\n", logs.c_str(), logPath[0] != '\0' ? ", debug log " : "", logPath);
    if (recording.empty()) return Fail("finding the recording", -1);
    // Only the stamp is cropped out, as one grey byte per pixel with the frames back to back and
    // no header: 672 * 24 = 16128 bytes each.
    const std::string pixels = Capture("ffmpeg -loglevel error -i " + Quote(recording) + " -map 0:v -vf crop=" +
                                       std::to_string(kStampBits * kBlock) + ":" + std::to_string(kBlock / 2) +
                                       ":0:0 -f rawvideo -pix_fmt gray - </dev/null");
    const size_t frameSize = static_cast<size_t>(kStampBits * kBlock * (kBlock / 2));
    // The logo's box of every recorded frame, read the same way.
    const std::string boxes = Capture("ffmpeg -loglevel error -i " + Quote(recording) + " -map 0:v -vf crop=" +
                                      std::to_string(kLogoW) + ":" + std::to_string(kLogoH) + ":" +
                                      std::to_string(kLogoX) + ":" + std::to_string(kLogoY) +
                                      " -f rawvideo -pix_fmt uyvy422 - </dev/null");
    // Two bytes per pixel in this format. Box number n starts at n * boxSize and belongs to stamp
    // number n, as both come from the same recording.
    const size_t boxSize = static_cast<size_t>(kLogoW * kLogoH * 2);
    std::vector<int> perClip(kClipCount, 0), withLogo(kClipCount, 0);
    // A previous of -1 means that no stamped frame has been seen yet.
    int repeats = 0, drops = 0, other = 0, otherWithLogo = 0, previous = -1;
    // An incomplete frame at the end of the output is left out.
    for (size_t at = 0, slot = 0; at + frameSize <= pixels.size(); at += frameSize, ++slot) {
        // If fewer boxes than stamps were read, the frame counts as having no logo, and nothing is
        // read past the end.
        const bool logoShown = (slot + 1) * boxSize <= boxes.size() && ShowsLogo(boxes, slot * boxSize);
        int value = 0;
        // Samples the centre of each block, away from edges blurred by compression: row 12, column
        // bit * 48 + 24. For bit 1 that is byte 12 * 672 + 72 = 8136 of the frame. The threshold
        // 128 lies about halfway between black and white.
        for (int bit = 0; bit < kStampBits; ++bit)
            if (static_cast<uint8_t>(pixels[at + static_cast<size_t>((kBlock / 4) * kStampBits * kBlock + bit * kBlock + kBlock / 2)]) > 128)
                value |= 1 << bit;
        // Undoes StampExpression: 1027 gives clip (1027 >> 9) - 1 = 1 and frame 1027 & 511 = 3.
        const int clip = (value >> 9) - 1, frame = value & 511;  // black reads as clip -1
        if (clip >= 0 && clip < kClipCount && frame < kFramesPerClip) {
            ++perClip[static_cast<size_t>(clip)];
            if (logoShown) ++withLogo[static_cast<size_t>(clip)];
            // Numbers the frames through the whole playlist, so a gap across a clip change counts
            // too. Frame 3 of clip 1 is 53; if 56 comes next, drops grows by 2. Frames missing
            // before the first or after the last one seen appear only in the counts per clip.
            const int index = clip * kFramesPerClip + frame;
            if (previous >= 0 && index == previous) ++repeats;
            if (previous >= 0 && index > previous + 1) drops += index - previous - 1;
            previous = index;
        } else {
            // previous stays as it is here, so black frames between two clips do not hide a repeat
            // or a gap.
            ++other;
            if (logoShown) ++otherWithLogo;
        }
    }
    // A second count of the recorded frames, made by ffprobe decoding the file, to set beside the
    // counts from the stamps.
    const std::string probed = Capture("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                       "stream=nb_read_frames -of csv=p=0 " + Quote(recording) + " </dev/null");
    std::printf("On air: %s frames recorded (ffprobe)\n", probed.empty() ? "?" : probed.substr(0, probed.find('\n')).c_str());
    for (int clip = 0; clip < kClipCount; ++clip)
        std::printf("  clip %d: %d of %d frames, %d with the logo%s\n", clip + 1, perClip[static_cast<size_t>(clip)],
                    kFramesPerClip, withLogo[static_cast<size_t>(clip)],
                    gPlaylist.logos[static_cast<size_t>(clip)].empty() ? " (it has none)" : "");
    std::printf("  repeats %d, drops %d, frames of no clip (black) %d (%d with the logo), engine reports %d\n", repeats,
                drops, other, otherWithLogo, gErrors.load());
    bool logoRight = otherWithLogo == 0;
    for (int clip = 0; clip < kClipCount; ++clip) {
        const bool wanted = !gPlaylist.logos[static_cast<size_t>(clip)].empty();
        const int shown = withLogo[static_cast<size_t>(clip)], frames = perClip[static_cast<size_t>(clip)];
        // A clip with a logo must have been seen at all; otherwise 0 of 0 frames would pass as
        // right.
        if (wanted ? (frames == 0 || shown != frames) : shown != 0) logoRight = false;
    }
    std::printf("Logo: %s\n", logoRight ? "on air on every frame of its clip and on no other frame"
                                         : "** NOT on air as it should be (see the frame counts above)");
    // Measured from the start of main, so it includes making the clips and reading the recording
    // back.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("Done in %.1f s.\n", seconds);
    // The counts and the logo line are for the reader and do not change the exit status.
    return 0;
}
