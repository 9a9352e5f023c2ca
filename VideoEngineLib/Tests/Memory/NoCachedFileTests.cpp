// Uncached clip reading: every range against plain pread and the cmp command, on the direct
// I/O path (a file on the build tree's disk) and on the drop-after-read path (a file in
// /dev/shm), the shared bounce buffer's growth, and reads that cannot be served whole.
#include <fcntl.h>
#include <sys/mman.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "LogCapture.h"
#include "OS_Debug.h"
#include "cNoCachedFile.h"

using enginetest::LogCapture;

namespace {

const uint32_t kPage = 4096;

std::vector<uint8_t> makeContent(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(seed);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::fsync(fd);
    ::close(fd);
}

std::vector<uint8_t> plainPread(const std::string& path, uint64_t offset, size_t length) {
    std::vector<uint8_t> bytes(length);
    const int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(done);
    return bytes;
}

// `cmp` of what the engine read against the same range of the source file.
bool sameAsFileByCmp(const std::string& folder, const std::vector<uint8_t>& got, const std::string& source,
                     uint64_t offset) {
    const std::string out = folder + "/read.out";
    writeFile(out, got);
    return enginetest::RunCommand({"cmp", "-n", std::to_string(got.size()), out, source, "0", std::to_string(offset)},
                                  {}) == 0;
}

enum class Path { kDirect, kFallback };

// A file for one of the two read paths, opened through the engine. Skips when the path cannot
// be had here.
struct PathFile {
    std::string folder;
    std::string path;
    bool shm = false;
    std::string note;

    ~PathFile() {
        if (shm && !path.empty()) ::unlink(path.c_str());
        cNoCachedFile::SetDirectIOEnabled(true);
    }
};

std::string folderFor(Path which, PathFile* file) {
    file->folder = enginetest::MakeTempFolder();
    if (which == Path::kDirect) return file->folder;
    file->shm = true;
    return "/dev/shm";
}

const char* kRefusedLine = ">>>>  cNoCachedFile::Open Open movie: No cache flag gave error";

// Opens `path` for the wanted path: direct I/O, or the drop-after-read fallback (forced by the
// process-wide switch where the file system accepts direct I/O, as tmpfs does on newer kernels).
// Returns false (with a reason) when the wanted path is not available.
bool openFor(Path which, cNoCachedFile* file, const std::string& path, std::string* reason) {
    if (file->Open(path.c_str()) != 0) {
        *reason = "cannot open " + path;
        return false;
    }
    if (which == Path::kDirect) {
        if (!file->IsDirectIO()) *reason = "the build tree's file system refuses O_DIRECT; direct path not tested";
        return file->IsDirectIO();
    }
    if (file->IsDirectIO()) {
        *reason = "this kernel's tmpfs accepts O_DIRECT; the fallback is forced with the process-wide switch";
        cNoCachedFile::SetDirectIOEnabled(false);
        file->Close();
        EXPECT_EQ(file->Open(path.c_str()), 0);
    }
    return !file->IsDirectIO();
}

// Page-aligned memory, as a track heap's blocks are.
struct AlignedBuffer {
    uint8_t* data = nullptr;
    explicit AlignedBuffer(size_t size) {
        void* block = nullptr;
        if (posix_memalign(&block, kPage, size) == 0) data = static_cast<uint8_t*>(block);
    }
    ~AlignedBuffer() { std::free(data); }
};

class NoCachedFileRead : public ::testing::TestWithParam<Path> {};

}  // namespace

TEST_P(NoCachedFileRead, RangesMatchPreadAndCmp) {
    LogCapture logs;
    gLog_Progress_On = true;
    PathFile fixture;
    const std::string folder = folderFor(GetParam(), &fixture);
    fixture.path = folder + "/corvane_nocache_" + std::to_string(::getpid()) + ".bin";
    const size_t size = 5 * kPage + 123;
    const std::vector<uint8_t> content = makeContent(size, 3);
    writeFile(fixture.path, content);

    auto* file = new cNoCachedFile;
    std::string reason;
    if (!openFor(GetParam(), file, fixture.path, &reason)) {
        cBasicClass::Detach(file);
        GTEST_SKIP() << reason;
    }
    if (!reason.empty()) std::printf("note: %s\n", reason.c_str());
    if (GetParam() == Path::kFallback && reason.empty()) {
        EXPECT_EQ(logs.CountDebug(kRefusedLine), 1) << "a refusal of direct I/O is logged";
    }

    struct Case {
        const char* what;
        uint64_t offset;
        uint32_t length;
        int32_t status;
    };
    const Case cases[] = {
        {"sub-page", 100, 200, 0},
        {"first bytes", 0, 10, 0},
        {"page-aligned page", kPage, kPage, 0},
        {"across a page boundary", kPage - 1, 10, 0},
        {"several pages, unaligned", 2 * kPage + 17, 2 * kPage + 5, 0},
        {"whole file", 0, static_cast<uint32_t>(size), 0},
        {"up to the end of the file", size - 10, 10, 0},
        {"past the end of the file", size - 5, 10, 37108},
        {"wholly beyond the end", size + 3 * kPage, 10, 37108},
        {"nothing", 7, 0, 0},
    };
    // Each range into a destination at an arbitrary address (through the bounce buffer) and into
    // one that lies as the range does within a page (straight in, where direct I/O allows).
    AlignedBuffer placedMemory(size + 4 * kPage);
    for (const Case& c : cases) {
        for (const bool placed : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (placed ? ", placed as in the file" : ", anywhere"));
            // A read of another range first, so that stale bytes would be in the bounce buffer.
            std::vector<uint8_t> other(kPage);
            ASSERT_EQ(file->Read(other.data(), 0, kPage), 0);
            std::vector<uint8_t> anywhere(c.length + 16 + 1, 0xEE);
            // One byte off the vector's start, which malloc aligns.
            uint8_t* dst = placed ? placedMemory.data + kPage + c.offset % kPage : anywhere.data() + 1;
            std::memset(placedMemory.data, 0xEE, size + 4 * kPage);
            std::memset(dst, 0xEE, c.length + 16);
            EXPECT_EQ(file->Read(dst, c.offset, c.length), c.status);
            std::vector<uint8_t> got(dst, dst + c.length + 16);
            if (c.status != 0) {
                for (uint8_t b : got) ASSERT_EQ(b, 0xEE) << "a failed read leaves the destination alone";
                continue;
            }
            for (size_t k = c.length; k < got.size(); ++k) ASSERT_EQ(got[k], 0xEE) << "written past the length";
            if (placed) {
                for (size_t k = 1; k <= 16 && k <= c.offset % kPage; ++k)
                    ASSERT_EQ(dst[-static_cast<ptrdiff_t>(k)], 0xEE) << "written before the destination";
            }
            got.resize(c.length);
            EXPECT_EQ(got, plainPread(fixture.path, c.offset, c.length));
            if (c.length > 0) {
                EXPECT_TRUE(sameAsFileByCmp(fixture.folder, got, fixture.path, c.offset));
            }
        }
    }
    file->Close();
    EXPECT_EQ(file->GetFileDescriptor(), -1);
    EXPECT_NE(file->Read(nullptr, 0, 10), 0) << "a closed file reads nothing";
    cBasicClass::Detach(file);
    gLog_Progress_On = false;
}

INSTANTIATE_TEST_SUITE_P(Paths, NoCachedFileRead, ::testing::Values(Path::kDirect, Path::kFallback),
                         [](const auto& info) { return info.param == Path::kDirect ? "DirectIO" : "Fallback"; });

TEST(NoCachedFile, MissingFileIsAnOpenError) {
    cNoCachedFile::Initialize();
    auto* file = new cNoCachedFile;
    const std::string missing = enginetest::MakeTempFolder() + "/no such clip.mov";
    EXPECT_EQ(file->Open(missing.c_str()), 33522);
    EXPECT_EQ(file->Open(nullptr), 33522);
    EXPECT_EQ(file->GetFileDescriptor(), -1);
    uint8_t byte = 0;
    EXPECT_EQ(file->Read(&byte, 0, 1), EBADF);
    cBasicClass::Detach(file);
}

TEST(NoCachedFile, DescriptorIdentifiesTheFile) {
    const std::string path = enginetest::MakeTempFolder() + "/clip.bin";
    writeFile(path, makeContent(100, 1));
    auto* file = new cNoCachedFile;
    ASSERT_EQ(file->Open(path.c_str()), 0);
    struct stat mine{};
    struct stat theirs{};
    ASSERT_EQ(::fstat(file->GetFileDescriptor(), &mine), 0);
    ASSERT_EQ(::stat(path.c_str(), &theirs), 0);
    EXPECT_EQ(mine.st_dev, theirs.st_dev);
    EXPECT_EQ(mine.st_ino, theirs.st_ino);
    cBasicClass::Detach(file);
}

// A read larger than the 64 MiB bounce buffer grows it to the length plus 100 pages; a sparse
// file keeps this quick.
TEST(NoCachedFile, BounceBufferGrowsPastSixtyFourMegabytes) {
    LogCapture logs;
    gLog_Progress_On = true;
    const std::string folder = enginetest::MakeTempFolder();
    const std::string path = folder + "/sparse.bin";
    const uint64_t fileSize = 160ull << 20;
    const uint64_t offset = (40ull << 20) + kPage - 1;
    const uint32_t length = (80u << 20) + 333;
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(fileSize)), 0);
        // Marks at the edges of the range and inside it; the rest are holes.
        const uint64_t marks[] = {offset - 5, offset, offset + (uint64_t{64} << 20), offset + length - 7};
        for (const uint64_t at : marks) {
            const std::vector<uint8_t> mark = makeContent(64, static_cast<uint32_t>(at));
            ASSERT_EQ(::pwrite(fd, mark.data(), mark.size(), static_cast<off_t>(at)), 64);
        }
        ::fsync(fd);
        ::close(fd);
    }
    auto* file = new cNoCachedFile;
    ASSERT_EQ(file->Open(path.c_str()), 0);
    std::vector<uint8_t> small(100);
    ASSERT_EQ(file->Read(small.data(), 0, 100), 0);
    EXPECT_EQ(gBufferPtrSize, 64ull << 20) << "the first bounce buffer holds 64 MiB";

    std::vector<uint8_t> got(length);
    ASSERT_EQ(file->Read(got.data(), offset, length), 0);
    EXPECT_EQ(gBufferPtrSize, uint64_t{length} + 100 * gVirtualMemoryPageSize - length % gVirtualMemoryPageSize);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(gBufferPtr) % gVirtualMemoryPageSize, 0u);
    EXPECT_TRUE(got == plainPread(path, offset, length)) << "the grown read differs from pread";
    EXPECT_EQ(logs.CountDebug(">>>>  cNoCachedFile::Read allocated"), 2);

    // The grown buffer serves the next large read as it is.
    ASSERT_EQ(file->Read(got.data(), 0, length), 0);
    EXPECT_EQ(logs.CountDebug(">>>>  cNoCachedFile::Read allocated"), 2);
    cBasicClass::Detach(file);
    gLog_Progress_On = false;
}

// The drop-after-read path leaves nothing of the range in the page cache.
TEST(NoCachedFile, FallbackDropsTheRangeFromThePageCache) {
    const std::string folder = enginetest::MakeTempFolder();
    struct statfs fileSystem{};
    if (::statfs(folder.c_str(), &fileSystem) == 0 && fileSystem.f_type == TMPFS_MAGIC) {
        GTEST_SKIP() << "the build tree is on tmpfs, whose pages are its storage and stay resident";
    }
    const std::string path = folder + "/cached.bin";
    const size_t size = 64 * kPage;
    writeFile(path, makeContent(size, 8));
    cNoCachedFile::SetDirectIOEnabled(false);
    auto* file = new cNoCachedFile;
    ASSERT_EQ(file->Open(path.c_str()), 0);
    cNoCachedFile::SetDirectIOEnabled(true);
    EXPECT_FALSE(file->IsDirectIO());

    auto residentPages = [&] {
        const int fd = ::open(path.c_str(), O_RDONLY);
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        std::vector<unsigned char> resident(size / kPage);
        ::mincore(map, size, resident.data());
        ::munmap(map, size);
        ::close(fd);
        int count = 0;
        for (unsigned char r : resident) count += r & 1;
        return count;
    };
    std::vector<uint8_t> got(size);
    ASSERT_EQ(file->Read(got.data(), 0, static_cast<uint32_t>(size)), 0);
    EXPECT_EQ(residentPages(), 0);
    cBasicClass::Detach(file);
}

// A destination that lies as the range does within a page gets the range's whole blocks straight
// from the file: the bounce buffer serves only a partial block at either end, and the cached path
// never needs it.
TEST_P(NoCachedFileRead, PlacedDestinationBypassesTheBounceBuffer) {
    PathFile fixture;
    const std::string folder = folderFor(GetParam(), &fixture);
    fixture.path = folder + "/corvane_placed_" + std::to_string(::getpid()) + ".bin";
    const size_t size = 16 * kPage;
    const std::vector<uint8_t> content = makeContent(size, 11);
    writeFile(fixture.path, content);
    auto* file = new cNoCachedFile;
    std::string reason;
    if (!openFor(GetParam(), file, fixture.path, &reason)) {
        cBasicClass::Detach(file);
        GTEST_SKIP() << reason;
    }
    if (file->ReadAlignment() != kPage) {
        cBasicClass::Detach(file);
        GTEST_SKIP() << "direct reads here are aligned to " << file->ReadAlignment() << " bytes";
    }
    struct Case {
        const char* what;
        uint64_t offset;
        uint32_t length;
        bool bounce;  // on the direct path
    };
    const Case cases[] = {
        {"whole pages", 2 * kPage, 5 * kPage, false},
        {"to the end of the file", 12 * kPage, 4 * kPage, false},
        {"a partial page at each end", 2 * kPage + 100, 5 * kPage, true},
        {"within one page", 3 * kPage + 10, 100, true},
    };
    AlignedBuffer memory(size + 2 * kPage);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::free(gBufferPtr);
        gBufferPtr = nullptr;
        uint8_t* dst = memory.data + kPage + c.offset % kPage;
        ASSERT_EQ(file->Read(dst, c.offset, c.length), 0);
        EXPECT_EQ(std::memcmp(dst, content.data() + c.offset, c.length), 0);
        EXPECT_EQ(gBufferPtr != nullptr, GetParam() == Path::kDirect && c.bounce);
    }
    cBasicClass::Detach(file);
}

// Reader threads of different clips share the one bounce buffer without mixing their bytes.
TEST(NoCachedFile, ConcurrentReadersOfTwoFilesGetTheirOwnBytes) {
    const std::string folder = enginetest::MakeTempFolder();
    const size_t size = 256 * kPage;
    std::vector<std::vector<uint8_t>> contents;
    for (uint32_t f = 0; f < 2; ++f) {
        contents.push_back(makeContent(size, 100 + f));
        writeFile(folder + "/clip" + std::to_string(f), contents.back());
    }
    std::vector<std::thread> readers;
    std::vector<int> mismatches(2, 0);
    for (uint32_t f = 0; f < 2; ++f) {
        readers.emplace_back([&, f] {
            auto* file = new cNoCachedFile;
            ASSERT_EQ(file->Open((folder + "/clip" + std::to_string(f)).c_str()), 0);
            std::mt19937 random(f);
            std::vector<uint8_t> got(8 * kPage);
            for (int i = 0; i < 200; ++i) {
                const uint32_t length = 1 + random() % (8 * kPage);
                const uint64_t offset = random() % (size - length);
                if (file->Read(got.data(), offset, length) != 0 ||
                    std::memcmp(got.data(), contents[f].data() + offset, length) != 0) {
                    ++mismatches[f];
                }
            }
            cBasicClass::Detach(file);
        });
    }
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(mismatches[0], 0);
    EXPECT_EQ(mismatches[1], 0);
}
