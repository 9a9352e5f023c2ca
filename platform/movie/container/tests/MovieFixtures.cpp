/*
 * Produces the movie files the tests read, mostly by running ffmpeg, and lists their packets
 * through ffprobe for comparison. A request goes through MovieFixtures::path, which returns an
 * existing file or has make write one under a temporary name and then publishes it. Some recipes
 * cut or patch the bytes of another fixture, so building one file can first build another. The
 * last functions put bytes from memory into a memory file, open or walk it by path, and run a
 * range of MovieFile queries over a movie that opens.
 */
#include "MovieFixtures.h"
#include "platform/system/PublishFile.h"

#include <platform/movie/CodecParameters.h>
#include <platform/movie/MovieBoxes.h>
#include <platform/movie/MovieErrors.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace platform::movie::testing {
namespace {

// The ffmpeg command line; the output options "-frames:v" and "-ac" may stand anywhere in
// `args` and are moved in front of the output file (the last argument).
std::vector<std::string> ffmpeg(std::vector<std::string> args) {
    // -nostdin keeps ffmpeg from reading the test's standard input, and -y lets it overwrite a
    // temporary file left from an earlier run.
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    std::vector<std::string> outputOptions;
    // Stops one short of the end so that the output name is not taken for an option; args must
    // hold at least that name.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "-frames:v" || args[i] == "-ac") {
            outputOptions.push_back(args[i]);
            outputOptions.push_back(args[i + 1]);
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
            // After the erase the next argument sits at i, so the index steps back to look at it.
            // At i = 0 the unsigned value wraps round and the loop's ++i brings it back to 0.
            --i;
        }
    }
    argv.insert(argv.end(), args.begin(), args.end() - 1);
    // ffmpeg applies an option to the next file named after it, so these have to follow the
    // inputs.
    argv.insert(argv.end(), outputOptions.begin(), outputOptions.end());
    argv.push_back(args.back());
    return argv;
}

const std::vector<std::string> kVideo2vuy = {"-c:v", "rawvideo", "-pix_fmt", "uyvy422", "-tag:v", "2vuy"};

// Inputs: a test picture and a sine tone (lavfi sources); output options say how much of each.
std::vector<std::string> testVideo(const std::string& size, const std::string& rate) {
    // The source has no end of its own, so the callers limit it with frames().
    return {"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=" + rate};
}

// A 25 fps picture of `n` frames, ending with its source, so a sound track beside it keeps its
// own length.
std::vector<std::string> testVideo25(const std::string& size, int n) {
    // Dividing by 25.0 keeps the fraction: 5 frames give 0.2 s, 10 give 0.4 s.
    return {"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=25:duration=" + std::to_string(n / 25.0)};
}

std::vector<std::string> sine(double seconds) {
    // The source is mono, and 0.2 s of it is 9600 samples; channels(2) has ffmpeg turn it into
    // stereo.
    return {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds)};
}

std::vector<std::string> frames(int n) { return {"-frames:v", std::to_string(n)}; }
std::vector<std::string> channels(int n) { return {"-ac", std::to_string(n)}; }

// The parts are joined in the order given, and the last must end with the output file, as ffmpeg()
// expects.
std::vector<std::string> cat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Offsets in the result count from the start of bytes, which lets the recipes patch single fields
// in place.
MovieBoxes boxesOf(const std::vector<std::uint8_t>& bytes) {
    MovieBoxes boxes;
    if (walkMovieBoxes(bytes.data(), bytes.size(), boxes) != kMovieOk) {
        throw std::runtime_error("fixture source does not walk");
    }
    return boxes;
}

}  // namespace

// Runs a program to its end and returns what it wrote to standard output; standard error stays
// that of the test. Throws if the program cannot be started, is killed by a signal or exits with a
// status other than 0.
std::string runProgram(const std::vector<std::string>& argv) {
    int fds[2];
    // Close-on-exec keeps the pipe ends themselves out of the program. The copy that the dup2
    // action makes on descriptor 1 does not carry the flag, so standard output stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<char*> args;
    // The pointers refer to the strings in argv, which outlive the spawn; the list has to end with
    // a null pointer.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH, so a bare program name is enough. It returns the error number
    // itself instead of setting errno.
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        throw std::runtime_error("cannot run " + argv[0]);
    }
    std::string out;
    char buf[65536];
    // Output is read to its end before the wait: a child with more output than the pipe holds
    // would otherwise block in its write while the parent waits for it. End of file can arrive
    // because the parent has closed its own write end.
    for (;;) {
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string line;
        for (const auto& a : argv) line += a + " ";
        throw std::runtime_error("failed: " + line);
    }
    return out;
}

std::vector<std::uint8_t> readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Replaces the content of an existing file. An empty vector leaves a file of length zero, which
// the open test uses.
void writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Lists the packets of one stream, or of the whole file if stream is negative. Edit lists are
// ignored so that the times are those of the stored media, as in sampleReferences.
std::vector<ProbePacket> probePackets(const std::string& path, int stream) {
    const std::string csv = runProgram({"ffprobe", "-v", "error", "-ignore_editlist", "1", "-show_entries",
                                        "packet=stream_index,dts,duration,pos,size,flags", "-of", "csv=p=0", path});
    std::vector<ProbePacket> packets;
    std::istringstream lines(csv);
    std::string line;
    while (std::getline(lines, line)) {
        // stream_index,dts,duration,size,pos,flags (ffprobe's own field order)
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, ',')) f.push_back(field);
        // The parsing below reads six fields, so blank or shorter lines are passed over.
        if (f.size() < 6) continue;
        ProbePacket p;
        p.stream = std::stoi(f[0]);
        p.dts = std::stoll(f[1]);
        // An unknown duration is printed as N/A, which std::stoll would reject with an exception.
        p.duration = f[2] == "N/A" ? 0 : std::stoll(f[2]);
        p.size = static_cast<std::uint32_t>(std::stoul(f[3]));
        p.pos = std::stoull(f[4]);
        p.key = f[5].find('K') != std::string::npos;
        if (stream < 0 || p.stream == stream) packets.push_back(p);
    }
    return packets;
}

// Creates one directory level, so the parent has to exist. A directory from an earlier run is kept
// together with its fixtures.
MovieFixtures::MovieFixtures(std::string directory) : dir_(std::move(directory)) {
    ::mkdir(dir_.c_str(), 0755);
}

// The name is both the file's stem and the label in test output, so fixtures sharing an extension
// need different names.
const char* MovieFixtures::name(Fixture f) {
    switch (f) {
    case Fixture::Uncompressed: return "uncompressed";
    case Fixture::UncompressedFast: return "uncompressed-fast";
    case Fixture::ProResApcn: return "prores-apcn";
    case Fixture::ProResApch: return "prores-apch";
    case Fixture::DvPal: return "dv-pal";
    case Fixture::DvNtsc: return "dv-ntsc";
    case Fixture::DvcproHd: return "dvcpro-hd";
    case Fixture::H264Aac: return "h264-aac";
    case Fixture::Sowt: return "sowt";
    case Fixture::In24: return "in24";
    case Fixture::Ima4: return "ima4";
    case Fixture::Languages: return "languages";
    case Fixture::DisabledTrack: return "disabled-track";
    case Fixture::EditList: return "edit-list";
    case Fixture::Captions: return "captions";
    case Fixture::CoarseMediaScale: return "coarse-media-scale";
    case Fixture::CoarseMediaScaleNoEdits: return "coarse-media-scale-no-edits";
    case Fixture::Truncated: return "truncated";
    case Fixture::PastEnd: return "past-end";
    case Fixture::NotAMovie: return "not-a-movie";
    case Fixture::ExternalData: return "external-data";
    case Fixture::RawDvPal: return "raw-dv-pal";
    case Fixture::RawDvNtsc: return "raw-dv-ntsc";
    case Fixture::RawDvCut: return "raw-dv-cut";
    case Fixture::AviDv: return "avi-dv";
    case Fixture::AviUyvy: return "avi-uyvy";
    case Fixture::AviNoIndex: return "avi-no-index";
    case Fixture::RawDvNtscSound: return "raw-dv-ntsc-sound";
    case Fixture::AviDvFrameSound: return "avi-dv-frame-sound";
    case Fixture::AviMjpeg: return "avi-mjpeg";
    }
    return "unknown";
}

// Counts from 0 to AviMjpeg, so the list is complete only while that enumerator is the last and
// the values have no gaps.
std::vector<Fixture> MovieFixtures::all() {
    std::vector<Fixture> v;
    for (int i = 0; i <= static_cast<int>(Fixture::AviMjpeg); ++i) v.push_back(static_cast<Fixture>(i));
    return v;
}

// Where a recipe gives no -f, ffmpeg chooses the container from this extension: .wav is what makes
// NotAMovie a WAV file.
const char* MovieFixtures::extension(Fixture f) {
    switch (f) {
    case Fixture::NotAMovie: return ".wav";
    case Fixture::RawDvPal:
    case Fixture::RawDvNtsc:
    case Fixture::RawDvCut:
    case Fixture::RawDvNtscSound: return ".dv";
    case Fixture::AviDv:
    case Fixture::AviUyvy:
    case Fixture::AviNoIndex:
    case Fixture::AviDvFrameSound:
    case Fixture::AviMjpeg: return ".avi";
    default: return ".mov";
    }
}

// An existing file is taken as it is, whichever recipe made it. After a change in make, the old
// file must be deleted for the change to show.
std::string MovieFixtures::path(Fixture f) {
    const std::string target = dir_ + "/" + name(f) + extension(f);
    struct stat sb{};
    if (::stat(target.c_str(), &sb) == 0 && sb.st_size > 0) return target;
    // Made under a name of our own, then published under its final name without replacing one: test
    // make the same fixture, and none of them ever sees a half-written file.
    const std::string temp = target + ".tmp" + std::to_string(::getpid()) + extension(f);
    // The temporary name ends in the real extension because ffmpeg goes by it, and the process id
    // keeps test programs running side by side from writing to the same file.
    make(f, temp);
    if (!platform::system::publishFileNoReplace(temp, target)) throw std::runtime_error("cannot publish " + temp);
    return target;
}

// Writes the fixture to out. Recipes built on another fixture fetch it through path() and so reuse
// the finished file; such a chain must not lead back to its start, or the calls would recurse
// without end.
std::string MovieFixtures::make(Fixture f, const std::string& out) {
    switch (f) {
    case Fixture::Uncompressed:
        // Five frames and 0.2 s of sound end together; the tests' expected durations and frame
        // starts rest on these numbers.
        runProgram(ffmpeg(cat({channels(1), testVideo25("64x48", 5), sine(0.2), kVideo2vuy, {"-c:a", "pcm_s16be", out}})));
        break;
    case Fixture::UncompressedFast:
        // +faststart moves the movie header in front of the media, the order PastEnd depends on.
        runProgram(ffmpeg(cat({channels(1), testVideo25("64x48", 5), sine(0.2), kVideo2vuy,
                               {"-c:a", "pcm_s16be", "-movflags", "+faststart", out}})));
        break;
    case Fixture::ProResApcn:
    case Fixture::ProResApch: {
        // Encoder profile 3 is ProRes 422 HQ, tagged apch; profile 2 is the standard 422, tagged
        // apcn.
        const bool hq = f == Fixture::ProResApch;
        runProgram(ffmpeg(cat({frames(3), testVideo("64x48", "25"),
                               {"-c:v", "prores_ks", "-profile:v", hq ? "3" : "2", "-pix_fmt", "yuv422p10le",
                                "-tag:v", hq ? "apch" : "apcn", out}})));
        break;
    }
    case Fixture::DvPal:
        runProgram(ffmpeg(cat({frames(2), testVideo("720x576", "25"), {"-c:v", "dvvideo", "-pix_fmt", "yuv420p", out}})));
        break;
    case Fixture::DvNtsc:
        runProgram(ffmpeg(cat({frames(2), testVideo("720x480", "30000/1001"), {"-c:v", "dvvideo", "-pix_fmt", "yuv411p", out}})));
        break;
    case Fixture::DvcproHd:
        runProgram(ffmpeg(cat({frames(2), testVideo("1440x1080", "25"),
                               {"-c:v", "dvvideo", "-pix_fmt", "yuv422p", "-flags", "+ildct", out}})));
        break;
    case Fixture::H264Aac:
        // -bf 0 leaves out B-frames, so frames are stored in display order. -g 4 with ten frames
        // gives both key frames and frames that depend on them.
        runProgram(ffmpeg(cat({channels(2), testVideo25("64x48", 10), sine(0.4),
                               {"-c:v", "libx264", "-bf", "0", "-g", "4", "-pix_fmt", "yuv420p", "-c:a", "aac", out}})));
        break;
    case Fixture::Sowt:
        runProgram(ffmpeg(cat({channels(2), testVideo25("64x48", 5), sine(0.2), kVideo2vuy, {"-c:a", "pcm_s16le", out}})));
        break;
    case Fixture::In24:
        runProgram(ffmpeg(cat({channels(2), sine(0.2), {"-c:a", "pcm_s24be", out}})));
        break;
    case Fixture::Ima4:
        runProgram(ffmpeg(cat({channels(2), sine(0.2), {"-c:a", "adpcm_ima_qt", out}})));
        break;
    case Fixture::Languages:
        // Without the -map options ffmpeg would pick one of the sound inputs; with them the four
        // inputs become four tracks in order.
        runProgram(ffmpeg(cat({channels(1), testVideo25("64x48", 5), sine(0.2), sine(0.2), sine(0.2),
                               {"-map", "0", "-map", "1", "-map", "2", "-map", "3"}, kVideo2vuy,
                               {"-c:a", "pcm_s16be", "-metadata:s:a:0", "language=fra", "-metadata:s:a:1",
                                "language=ger", "-metadata:s:a:2", "language=eng", "-disposition:a:0", "default",
                                "-disposition:a:1", "default", "-disposition:a:2", "default", out}})));
        break;
    case Fixture::DisabledTrack: {
        auto bytes = readFileBytes(path(Fixture::Languages));
        const MovieBoxes boxes = boxesOf(bytes);
        int sound = 0;
        for (const TrackBoxes& t : boxes.tracks) {
            // A box starts with 4 bytes of size and 4 of type, then a version byte and three flag
            // bytes, so offset 11 is the lowest flag byte. Bit 0 of a track header means enabled,
            // and 0xFE clears it alone. The count rises for sound tracks only, so the second of
            // them is changed.
            if (t.mediaType == fourcc("soun") && ++sound == 2) bytes[t.trackHeaderOffset + 11] &= 0xFE;
        }
        writeFileBytes(out, bytes);
        break;
    }
    case Fixture::EditList: {
        const std::string source = out + ".src.mov";
        // -itsoffset applies to the input named after it, so it delays the sound by 0.1 s, which
        // the edit list test sees as an empty edit of 100 movie units.
        runProgram(ffmpeg(cat({channels(1), testVideo25("64x48", 5), {"-itsoffset", "0.1"}, sine(0.2),
                               {"-map", "0", "-map", "1"}, kVideo2vuy, {"-c:a", "pcm_s16be", source}})));
        auto bytes = readFileBytes(source);
        ::unlink(source.c_str());
        const MovieBoxes boxes = boxesOf(bytes);
        for (const TrackBoxes& t : boxes.tracks) {
            // An offset of 0 means there is no edit list to patch.
            if (t.mediaType != fourcc("vide") || t.editListOffset == 0) continue;
            // The first edit (version 0) starts one frame into the media.
            const std::uint32_t frame = t.mediaTimeScale / 25;
            // Skips the box header (8 bytes), then version, flags and entry count (8), then the
            // first entry's segment duration (4), to reach its media time.
            const std::uint64_t at = t.editListOffset + 8 + 8 + 4;
            // The field is big-endian: a frame of 512 units is written as 00 00 02 00.
            for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(frame >> (24 - 8 * i));
        }
        writeFileBytes(out, bytes);
        break;
    }
    case Fixture::Captions: {
        const std::string scc = out + ".scc";
        // Going through a string gives the exact text length, without the literal's terminating
        // zero.
        writeFileBytes(scc, [] {
            const std::string text =
                "Scenarist_SCC V1.0\n\n00:00:00:00\t9420 9420 94ae 94ae 9452 9452 97a1 97a1 c845 d3d4 80\n\n"
                "00:00:00:10\t942c 942c\n";
            return std::vector<std::uint8_t>(text.begin(), text.end());
        }());
        runProgram(ffmpeg(cat({testVideo25("64x48", 10), {"-f", "scc", "-i", scc, "-map", "0", "-map", "1"},
                               kVideo2vuy, {"-c:s", "copy", out}})));
        ::unlink(scc.c_str());
        break;
    }
    case Fixture::CoarseMediaScale:
    case Fixture::CoarseMediaScaleNoEdits:
        // A frame lasts one unit on the track's scale of 25 and 40 on the movie's scale of 1000,
        // so most track times fall between two media units.
        runProgram(ffmpeg(cat({testVideo25("64x48", 25), kVideo2vuy,
                               {"-video_track_timescale", "25", "-movie_timescale", "1000", "-use_editlist",
                                f == Fixture::CoarseMediaScale ? "1" : "0", out}})));
        break;
    case Fixture::Truncated: {
        auto bytes = readFileBytes(path(Fixture::Uncompressed));
        // Without +faststart the muxer writes the movie header after the media, so keeping the
        // first 60 percent loses it.
        bytes.resize(bytes.size() * 6 / 10);
        writeFileBytes(out, bytes);
        break;
    }
    case Fixture::PastEnd: {
        auto bytes = readFileBytes(path(Fixture::UncompressedFast));
        const MovieBoxes boxes = boxesOf(bytes);
        (void)boxes;
        bytes.resize(bytes.size() / 2);  // the movie header is at the front, the cut is in the media
        writeFileBytes(out, bytes);
        break;
    }
    case Fixture::NotAMovie:
        runProgram(ffmpeg(cat({channels(1), sine(0.1), {"-c:a", "pcm_s16le", out}})));
        break;
    case Fixture::RawDvPal:
        // The DV stream muxer takes only sound that lasts as long as the picture.
        runProgram(ffmpeg(cat({channels(2), testVideo25("720x576", 3), sine(0.12),
                               {"-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-f", "dv", out}})));
        break;
    case Fixture::RawDvNtsc:
        runProgram(ffmpeg(cat({frames(2), testVideo("720x480", "30000/1001"),
                               {"-c:v", "dvvideo", "-pix_fmt", "yuv411p", "-f", "dv", out}})));
        break;
    case Fixture::RawDvNtscSound:
        // Six frames last 6 x 1001 / 30000 = 0.2002 s, and the tone is given the same length to
        // satisfy the DV muxer.
        runProgram(ffmpeg(cat({channels(2), {"-f", "lavfi", "-i", "testsrc=size=720x480:rate=30000/1001:duration=0.2002"},
                               sine(0.2002),
                               {"-c:v", "dvvideo", "-pix_fmt", "yuv411p", "-c:a", "pcm_s16le", "-f", "dv", out}})));
        break;
    case Fixture::AviMjpeg:
        runProgram(ffmpeg(cat({testVideo25("64x48", 5), {"-c:v", "mjpeg", "-pix_fmt", "yuvj422p", "-f", "avi", out}})));
        break;
    case Fixture::AviDvFrameSound:
        // Copies the picture stream without encoding it again. The DV frames carry their sound
        // inside them, so this file has no separate sound stream, unlike AviDv.
        runProgram(ffmpeg({"-i", path(Fixture::RawDvPal), "-map", "0:v", "-c", "copy", "-f", "avi", out}));
        break;
    case Fixture::RawDvCut: {
        auto bytes = readFileBytes(path(Fixture::RawDvPal));
        // A PAL DV frame of this kind has 144000 bytes, so 432000 shrink to 360000: two whole
        // frames and half of the third.
        bytes.resize(bytes.size() - 72000);
        writeFileBytes(out, bytes);
        break;
    }
    case Fixture::AviDv:
        runProgram(ffmpeg(cat({channels(2), testVideo25("720x576", 3), sine(0.12),
                               {"-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-f", "avi", out}})));
        break;
    case Fixture::AviUyvy:
        runProgram(ffmpeg(cat({channels(2), testVideo25("64x48", 5), sine(0.2),
                               {"-c:v", "rawvideo", "-pix_fmt", "uyvy422", "-c:a", "pcm_s16le", "-f", "avi", out}})));
        break;
    case Fixture::AviNoIndex: {
        // Written to a pipe, the muxer cannot go back to write its index.
        auto args = ffmpeg(cat({testVideo25("64x48", 5), {"-c:v", "rawvideo", "-pix_fmt", "uyvy422", "-f", "avi", "pipe:1"}}));
        // The string holds zero bytes as well as text, so the binary output arrives whole.
        const std::string bytes = runProgram(args);
        writeFileBytes(out, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        break;
    }
    case Fixture::ExternalData: {
        auto bytes = readFileBytes(path(Fixture::Uncompressed));
        const MovieBoxes boxes = boxesOf(bytes);
        for (const TrackBoxes& t : boxes.tracks) {
            if (t.mediaType == fourcc("soun") && !t.dataReferences.empty()) {
                // The flags sit as in a track header, lowest byte at offset 11. Bit 0 of a data
                // reference says that the media is in the same file; clearing it marks the sound
                // as external without moving a byte.
                bytes[t.dataReferences[0].fileOffset + 11] &= 0xFE;
            }
        }
        writeFileBytes(out, bytes);
        break;
    }
    }
    return out;
}

}  // namespace platform::movie::testing

#include <platform/movie/MovieFile.h>

#include <sys/mman.h>

namespace platform::movie::testing {

namespace {

// An anonymous memory file holding the bytes; its descriptor.
int memoryFile(const std::uint8_t* data, std::size_t size) {
    // The file has no name in the file system. The caller has to close the descriptor returned; if
    // a write fails, it is closed here before the exception.
    const int fd = ::memfd_create("movie-bytes", MFD_CLOEXEC);
    if (fd < 0) throw std::runtime_error("memfd_create failed");
    std::size_t done = 0;
    // write may take fewer bytes than offered, so the loop continues from done. With size 0 it
    // does not run and the file stays empty.
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("memfd write failed");
        }
        done += static_cast<std::size_t>(n);
    }
    return fd;
}

}  // namespace

// Takes the same path-based open as a file on disk. Opening the /proc entry gives a new descriptor
// positioned at the start, although the one held here stands at the end after writing.
int openMovieBytes(const std::uint8_t* data, std::size_t size, std::unique_ptr<MovieFile>& movie) {
    const int fd = memoryFile(data, size);
    const int r = MovieFile::open("/proc/self/fd/" + std::to_string(fd), movie);
    ::close(fd);
    return r;
}

int walkMovieBytes(const std::uint8_t* data, std::size_t size, MovieBoxes& boxes) {
    const int fd = memoryFile(data, size);
    const int r = walkMoviePath("/proc/self/fd/" + std::to_string(fd), boxes);
    ::close(fd);
    return r;
}

// Returns the code of the open. If that succeeds, the track queries run and their answers are
// discarded, so what is exercised is that the calls come back.
int exerciseMovieBytes(const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<MovieFile> movie;
    const int r = openMovieBytes(data, size, movie);
    if (r != kMovieOk) return r;
    for (const std::uint32_t type : {fourcc("vide"), fourcc("soun"), fourcc("clcp")}) {
        for (int i = 1; movie->indexedTrack(i, type, TrackSelection::All); ++i) {
        }
    }
    for (std::size_t i = 0; i < movie->trackCount(); ++i) {
        const MovieTrack& t = movie->track(i);
        std::vector<SampleReference> refs;
        std::int64_t next = 0;
        std::int64_t first = 0;
        // At most 64 batches per track, so a movie declaring an enormous number of samples does
        // not hold the loop.
        for (int batch = 0; batch < 64; ++batch) {
            if (t.sampleReferences(next, kMaxSampleReferences, refs, first) != kMovieOk || refs.empty()) break;
            std::int64_t span = 0;
            for (const SampleReference& s : refs) span += static_cast<std::int64_t>(s.durationPerSample) * s.sampleCount;
            // Records without duration would leave next in place and fetch the same batch again.
            if (span <= 0) break;
            // Counts from first, not next, because a fetch inside a sample starts at that sample's
            // beginning.
            next = first + span;
        }
        (void)t.sampleReferences(t.mediaDuration() / 3, 5, refs, first);
        // The same numbers serve as media times and as track times on the movie's scale, so some
        // may lie past the end of the track.
        for (std::int64_t m : {std::int64_t{0}, std::int64_t{1}, t.mediaDuration() / 2, t.mediaDuration()}) {
            (void)t.nextSampleTime(m);
            (void)t.trackTimeToMediaTime(m, movie->timeScale());
            (void)t.nextSampleFromTrackTime(m, movie->timeScale());
        }
        (void)t.language();
    }
    return r;
}

}  // namespace platform::movie::testing
