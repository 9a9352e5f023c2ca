#include "cNoCachedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "OS_Debug.h"
#include "OS_Types.h"
#include "cOS_Mutex.h"

cOS_Mutex* gNoCachedFileMutex = nullptr;
uint8_t* gBufferPtr = nullptr;
uint64_t gBufferPtrSize = 64ull * 1024 * 1024;
uint32_t gVirtualMemoryPageSize = 4096;

namespace {

uint64_t gBufferAlignment = 0;  // alignment of gBufferPtr
std::atomic<bool> gDirectIOEnabled{true};

uint32_t pageSize() {
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<uint32_t>(page) : 4096u;
}

bool isPowerOfTwo(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The block size direct reads of this file must be aligned to: the page, or the file system's
// direct-I/O (logical block) alignment when that is larger.
uint32_t readAlignment(int fd) {
    uint64_t unit = gVirtualMemoryPageSize;
    uint64_t fileSystemUnit = 0;
#ifdef STATX_DIOALIGN
    struct statx info;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &info) == 0 && (info.stx_mask & STATX_DIOALIGN) != 0) {
        fileSystemUnit = info.stx_dio_offset_align > info.stx_dio_mem_align ? info.stx_dio_offset_align
                                                                            : info.stx_dio_mem_align;
    }
#endif
    if (fileSystemUnit == 0) {
        struct statvfs fs;
        if (fstatvfs(fd, &fs) == 0) fileSystemUnit = fs.f_bsize;
    }
    // Larger units than 1 MiB (or odd ones) are not block sizes; the page then serves.
    if (isPowerOfTwo(fileSystemUnit) && fileSystemUnit <= (1u << 20) && fileSystemUnit > unit) unit = fileSystemUnit;
    return static_cast<uint32_t>(unit);
}

}  // namespace

void cNoCachedFile::Initialize() {
    static std::once_flag once;
    std::call_once(once, [] {
        gVirtualMemoryPageSize = pageSize();
        gNoCachedFileMutex = new cOS_Mutex("gNoCachedFileMutex");
    });
}

void cNoCachedFile::SetDirectIOEnabled(bool enabled) { gDirectIOEnabled.store(enabled, std::memory_order_relaxed); }
bool cNoCachedFile::IsDirectIOEnabled() { return gDirectIOEnabled.load(std::memory_order_relaxed); }

cNoCachedFile::~cNoCachedFile() { Close(); }

void cNoCachedFile::Close() {
    if (fFileDescriptor >= 0) close(fFileDescriptor);
    fFileDescriptor = -1;
    fDirectIO = false;
}

void cNoCachedFile::FallBackToCachedReads(int error) {
    const int flags = fcntl(fFileDescriptor, F_GETFL);
    if (flags >= 0 && (flags & O_DIRECT) != 0) fcntl(fFileDescriptor, F_SETFL, flags & ~O_DIRECT);
    fDirectIO = false;
    if (gLog_Progress_On) OS_Debug_Log(">>>>  cNoCachedFile::Open Open movie: No cache flag gave error %d \n", error);
}

int32_t cNoCachedFile::Open(const char* path) {
    Initialize();
    Close();
    if (path == nullptr) return kOpenError;
    int fd;
    do {
        fd = open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return kOpenError;
    fFileDescriptor = fd;
    fAlignment = readAlignment(fd);
    if (!IsDirectIOEnabled()) return 0;

    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_DIRECT) < 0) {
        FallBackToCachedReads(errno);
    } else {
        fDirectIO = true;
    }
    return 0;
}

// Reads the aligned range [start, start + span) into `into` until at least `wanted` bytes are
// in. 0, the system error, or 37108 when the file ends first.
static int32_t readBlocks(int fd, bool direct, uint64_t unit, uint8_t* into, uint64_t start, uint64_t span,
                          uint64_t wanted) {
    uint64_t done = 0;
    while (done < wanted) {
        const ssize_t n = pread(fd, into + done, span - done, static_cast<off_t>(start + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno != 0 ? errno : cNoCachedFile::kShortReadError;
        }
        if (n == 0) return cNoCachedFile::kShortReadError;
        done += static_cast<uint64_t>(n);
        // Direct reads stop off a block boundary only at the end of the file.
        if (direct && done < wanted && done % unit != 0) return cNoCachedFile::kShortReadError;
    }
    return 0;
}

// The bounce buffer with room for at least `needed` bytes at `unit` alignment: 0, or -41.
static int32_t bounceBufferFor(uint64_t needed, uint64_t unit, uint32_t length) {
    if (gBufferPtr != nullptr && gBufferPtrSize >= needed && gBufferAlignment >= unit) return 0;
    std::free(gBufferPtr);
    gBufferPtr = nullptr;
    uint64_t size = gBufferPtrSize;
    if (size < needed) size = static_cast<uint64_t>(length) + 100 * unit - length % unit;
    const uint64_t alignment = unit > gVirtualMemoryPageSize ? unit : gVirtualMemoryPageSize;
    void* block = nullptr;
    if (posix_memalign(&block, alignment, size) != 0) block = nullptr;
    if (block == nullptr) {
        OS_Debug_Break("(gBufferPtr == NULL)");
        return kOS_MemoryFullError;
    }
    gBufferPtr = static_cast<uint8_t*>(block);
    gBufferPtrSize = size;
    gBufferAlignment = alignment;
    if (gLog_Progress_On) {
        OS_Debug_Log(">>>>  cNoCachedFile::Read allocated %u read buffer:  %d \n", static_cast<unsigned>(size),
                     static_cast<int>(length));
    }
    return 0;
}

int32_t cNoCachedFile::ReadThroughBounceBuffer(uint8_t* dst, uint64_t offset, uint32_t length) {
    const uint64_t unit = fAlignment;
    // The bounce buffer: at least the length plus three blocks.
    if (int32_t status = bounceBufferFor(static_cast<uint64_t>(length) + 3 * unit, unit, length); status != 0)
        return status;

    // Whole blocks around the requested range.
    const uint64_t head = offset % unit;
    const uint64_t start = offset - head;
    const uint64_t wanted = head + length;
    const uint64_t span = (wanted + unit - 1) / unit * unit;
    if (span > gBufferPtrSize) {
        OS_Debug_Break("(anAdjustedReadSize [ %d ] > gBufferPtrSize [ %d ])", static_cast<int>(span),
                       static_cast<int>(gBufferPtrSize));
        return kShortReadError;
    }
    int32_t status = readBlocks(fFileDescriptor, fDirectIO, unit, gBufferPtr, start, span, wanted);
    if (status == EINVAL && fDirectIO) {
        FallBackToCachedReads(EINVAL);
        status = readBlocks(fFileDescriptor, false, unit, gBufferPtr, start, span, wanted);
    }
    if (!fDirectIO) posix_fadvise(fFileDescriptor, static_cast<off_t>(start), static_cast<off_t>(span), POSIX_FADV_DONTNEED);
    if (status != 0) return status;
    std::memcpy(dst, gBufferPtr + head, length);
    return 0;
}

int32_t cNoCachedFile::Read(void* dst, uint64_t offset, uint32_t length) {
    Initialize();
    cOS_MutexLocker locker(gNoCachedFileMutex);
    if (fFileDescriptor < 0) return EBADF;
    if (length == 0) return 0;
    if (dst == nullptr) return EFAULT;

    const uint64_t unit = fAlignment;
    const uint64_t offsetLimit = static_cast<uint64_t>(INT64_MAX) - 2 * unit - length;
    if (offset > offsetLimit) return EINVAL;
    // A range the file does not hold whole fails before anything is read, so the destination
    // keeps what it had.
    struct stat info;
    if (fstat(fFileDescriptor, &info) == 0 && offset + length > static_cast<uint64_t>(info.st_size))
        return kShortReadError;
    auto* out = static_cast<uint8_t*>(dst);

    // Read through the cache: straight into the destination, and the blocks dropped again.
    if (!fDirectIO) {
        const int32_t status = readBlocks(fFileDescriptor, false, unit, out, offset, length, length);
        const uint64_t start = offset - offset % unit;
        posix_fadvise(fFileDescriptor, static_cast<off_t>(start), static_cast<off_t>(offset + length - start),
                      POSIX_FADV_DONTNEED);
        return status;
    }

    // Direct I/O straight into the destination where it lies as the file range does within a
    // block: the whole blocks inside the range go there, and only a partial block at either end
    // through the bounce buffer.
    const uint64_t first = (offset + unit - 1) / unit * unit;  // the first block boundary in the range
    const uint64_t end = offset + length;
    const uint64_t last = end / unit * unit;                   // the last one
    if ((reinterpret_cast<uintptr_t>(out) - offset) % unit == 0 && first < last) {
        int32_t status = readBlocks(fFileDescriptor, true, unit, out + (first - offset), first, last - first, last - first);
        if (status == EINVAL) {
            FallBackToCachedReads(EINVAL);
            return ReadThroughBounceBuffer(out, offset, length);
        }
        if (status == 0 && first > offset) status = ReadThroughBounceBuffer(out, offset, static_cast<uint32_t>(first - offset));
        if (status == 0 && end > last) status = ReadThroughBounceBuffer(out + (last - offset), last, static_cast<uint32_t>(end - last));
        return status;
    }
    return ReadThroughBounceBuffer(out, offset, length);
}
