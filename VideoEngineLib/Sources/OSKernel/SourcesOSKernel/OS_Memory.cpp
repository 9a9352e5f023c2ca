/*
 * Hands out heap memory in two forms and keeps process-wide counts of it. A pointer block has a
 * 16-byte header with its size just in front of the address the caller gets. A handle is the
 * address of a record's data field, so the data can move on a resize while the handle stays the
 * same. The block functions forward to the pointer functions, so both share one set of counters.
 * The counters change by relaxed atomics, but sizes and lock counts are plain fields, so callers
 * must serialise work on one block or handle.
 */
#include "OS_Memory.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "OS_Debug.h"
#include "OS_Types.h"
#include "platform/system/ProcessMemory.h"

extern "C" {
int32_t gPointer_Count = 0;
int32_t gPointer_Maximum_Count = 0;
int32_t gPointer_Total_Count = 0;
int32_t gHandle_Count = 0;
int32_t gHandle_Maximum_Count = 0;
int32_t gHandle_Total_Count = 0;
int32_t gSmallBlock_Count = 0;
}

void OS_ThrowEngineError(int32_t code) { throw OS_EngineError{code}; }

namespace {

// Every pointer block carries a small header in front of the caller's bytes with its size, so
// that OS_Pointer_GetSize answers exactly what was asked for and a resize copies no more than
// the block holds.
struct BlockHeader {
    int32_t size;
    int32_t reserved;
    int64_t pad;
};
// malloc results suit 16-byte alignment on 64-bit targets, and a header of 4 + 4 + 8 = 16 bytes
// keeps that for the caller's address. Changing a field means keeping this sum.
static_assert(sizeof(BlockHeader) == 16, "blocks stay 16-byte aligned");

// Raises the maximum with a compare-exchange loop, since another thread may raise it at the same
// time. A failed exchange reloads seen: with now 9 and seen 7, a rival's 8 leads to another try,
// while a rival's 10 ends the loop. Relaxed order is enough because the counters guard no other
// data.
void countAllocation(int32_t* live, int32_t* maximum, int32_t* total) {
    __atomic_fetch_add(total, 1, __ATOMIC_RELAXED);
    const int32_t now = __atomic_add_fetch(live, 1, __ATOMIC_RELAXED) ;
    int32_t seen = __atomic_load_n(maximum, __ATOMIC_RELAXED);
    while (now > seen &&
           !__atomic_compare_exchange_n(maximum, &seen, now, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
    }
}

void countRelease(int32_t* live) { __atomic_fetch_sub(live, 1, __ATOMIC_RELAXED); }

// Steps back 16 bytes without any check, so the address must be exactly one that rawAllocate
// returned, not null and not a pointer into the middle of a block.
BlockHeader* headerOf(const void* block) {
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(block)) - sizeof(BlockHeader));
}

void* rawAllocate(int32_t size, bool clear) {
    if (size < 0) return nullptr;
    // The sum is made in size_t because 2147483647 + 16 would overflow an int32. A request for 100
    // bytes takes 116 from the heap, and a request for 0 still gives a distinct block.
    const size_t bytes = sizeof(BlockHeader) + static_cast<size_t>(size);
    void* raw = clear ? std::calloc(1, bytes) : std::malloc(bytes);
    if (raw == nullptr) return nullptr;
    auto* header = static_cast<BlockHeader*>(raw);
    header->size = size;
    return static_cast<char*>(raw) + sizeof(BlockHeader);
}

void* countedAllocate(int32_t size, bool clear) {
    void* block = rawAllocate(size, clear);
    countAllocation(&gPointer_Count, &gPointer_Maximum_Count, &gPointer_Total_Count);
    if (block == nullptr) OS_Debug_Break("aPointer == NULL");
    return block;
}

// Relocatable handles: the handle points at the master pointer, the first field of a small
// record that also holds the size and the lock state.
struct HandleRecord {
    char* data;
    int32_t size;
    int32_t lockCount;
};

// The cast works only because data is the first field, so its address is also the record's
// address. A field placed before it would break every handle function.
HandleRecord* recordOf(OS_Handle handle) { return reinterpret_cast<HandleRecord*>(handle); }

OS_Handle handleAllocate(int32_t size, bool clear) {
    OS_Handle result = nullptr;
    int32_t err = 0;
    if (size < 0) {
        err = -50;  // a negative size is a parameter error
    } else {
        auto* record = static_cast<HandleRecord*>(std::calloc(1, sizeof(HandleRecord)));
        char* data = nullptr;
        if (record != nullptr) {
            // A size of 0 still takes one byte, because malloc(0) may return null and that would
            // look like exhausted memory. The record keeps the requested 0.
            data = static_cast<char*>(clear ? std::calloc(1, size > 0 ? size : 1) : std::malloc(size > 0 ? size : 1));
        }
        if (record == nullptr || data == nullptr) {
            // Covers both failures: the record is null and free does nothing, or the record exists
            // without data and must be given back.
            std::free(record);
            err = kOS_HandleMemoryFullError;
        } else {
            record->data = data;
            record->size = size;
            result = &record->data;
        }
    }
    countAllocation(&gHandle_Count, &gHandle_Maximum_Count, &gHandle_Total_Count);
    // Exhausted memory skips this message and is reported only by the null check below; a negative
    // size goes through both.
    if (err != 0 && err != kOS_HandleMemoryFullError) {
        if (clear)
            OS_Debug_Break("OS_Handle_AllocateClear got err %d", static_cast<int>(err));
        else
            OS_Debug_Break("OS_Allocate_Handle got err %d", static_cast<int>(err));
    }
    if (result == nullptr) OS_Debug_Break("aHandle == NULL");
    return result;
}

}  // namespace

extern "C" {

void* OS_Pointer_Allocate(int32_t size) { return countedAllocate(size, false); }
void* OS_Pointer_PhyscialAllocate(int32_t size) { return countedAllocate(size, false); }
void* OS_Pointer_AllocateClear(int32_t size) { return countedAllocate(size, true); }

// On success the caller must go on with the returned address, as the old block may be gone. Bytes
// gained by growing are not cleared, even if the block was first allocated clear.
void* OS_Pointer_Resize(void* block, int32_t size) {
    if (block == nullptr || size < 0) {
        OS_Debug_Break("aPointer == NULL");
        return nullptr;
    }
    BlockHeader* header = headerOf(block);
    // The usable size includes the header, so the header is added to the request too. Shrinking
    // therefore stays in place: a 100-byte block has at least 116 usable bytes, and a resize to 40
    // needs only 56. Growth also stays in place when the heap rounded the block up far enough.
    const size_t usable = malloc_usable_size(header);
    if (usable >= sizeof(BlockHeader) + static_cast<size_t>(size)) {
        header->size = size;  // fits where it is
        return block;
    }
    void* grown = rawAllocate(size, false);
    if (grown == nullptr) {
        OS_Debug_Break("aPointer == NULL");
        return nullptr;  // the old block stays valid
    }
    // The new block is counted before the old one is released, so a move from 5 live blocks
    // touches 6 and may raise the maximum to 6. The total also rises by one, unlike a resize in
    // place.
    countAllocation(&gPointer_Count, &gPointer_Maximum_Count, &gPointer_Total_Count);
    const int32_t oldSize = header->size;
    // The size is read from the old header, so this copy has to come before the free.
    std::memcpy(grown, block, static_cast<size_t>(oldSize < size ? oldSize : size));
    std::free(header);
    countRelease(&gPointer_Count);
    return grown;
}

int32_t OS_Pointer_GetSize(const void* block) { return block == nullptr ? 0 : headerOf(block)->size; }

void OS_Pointer_Free(void* block) {
    if (block == nullptr) return;
    std::free(headerOf(block));
    countRelease(&gPointer_Count);
}

// Lowers the live count without touching any block. A later OS_Pointer_Free of the same block
// would lower the count a second time.
void OS_Pointer_Detach(void) { countRelease(&gPointer_Count); }

void* OS_Block_AllocateClear(int32_t size) { return OS_Pointer_AllocateClear(size); }
void* OS_Block_Resize(void* block, int32_t size) { return OS_Pointer_Resize(block, size); }
void OS_Block_Free(void* block) { OS_Pointer_Free(block); }

OS_Handle OS_Handle_Allocate(int32_t size) { return handleAllocate(size, false); }

OS_Handle OS_Handle_AllocateClear(int32_t size) {
    return handleAllocate(size, true);
}

OS_Handle OS_Handle_Resize(OS_Handle handle, int32_t size) {
    if (handle == nullptr) {
        OS_Debug_Break("OS_Resize_Handle got err %d", -109);  // nil handle
        return nullptr;
    }
    HandleRecord* record = recordOf(handle);
    // Tested before the lock count, so a locked handle may still be "resized" to a size it already
    // has. A smaller request changes nothing: a 100-byte handle asked for 40 keeps reporting 100.
    if (record->size >= size) return handle;  // grows only
    if (record->lockCount > 0) {
        OS_Debug_Break("OS_Resize_Handle got err %d", -117);  // a locked block cannot move
        return nullptr;
    }
    // The size is above the old one here, so it is at least 1 and realloc never sees 0. The result
    // goes to a local first: on failure the record still holds the old data and size, and the
    // handle stays usable. On success, data addresses taken earlier may be stale, and the added
    // bytes are not cleared.
    auto* data = static_cast<char*>(std::realloc(record->data, static_cast<size_t>(size)));
    if (data == nullptr) return nullptr;  // memory full: silent
    record->data = data;
    record->size = size;
    return handle;
}

// Locks nest, so two calls need two unlocks before the data may move again. The returned address
// holds while the count is above zero, because OS_Handle_Resize refuses to move the data then;
// OS_Handle_Free does not look at the count.
char* OS_Handle_Lock(OS_Handle handle) {
    if (handle == nullptr) return nullptr;
    recordOf(handle)->lockCount += 1;
    return *handle;
}

void OS_Handle_Unlock(OS_Handle handle) {
    // A surplus unlock is ignored; a count below zero would let a later lock go unnoticed by the
    // resize check.
    if (handle != nullptr && recordOf(handle)->lockCount > 0) recordOf(handle)->lockCount -= 1;
}

int32_t OS_Handle_GetSize(OS_Handle handle) { return handle == nullptr ? 0 : recordOf(handle)->size; }

void OS_Handle_Free(OS_Handle handle) {
    if (handle == nullptr) return;
    HandleRecord* record = recordOf(handle);
    std::free(record->data);
    std::free(record);
    countRelease(&gHandle_Count);
}

void OS_Handle_Detach(void) { countRelease(&gHandle_Count); }

void OS_Memory_Report(void) {
    OS_Debug_Log("OS_Memory_Report:\n-----------------\n");
    OS_Debug_Log("  gSmallBlock_Count      : %ld\n", static_cast<long>(__atomic_load_n(&gSmallBlock_Count, __ATOMIC_RELAXED)));
    OS_Debug_Log("  gHandle_Count          : %ld\n", static_cast<long>(__atomic_load_n(&gHandle_Count, __ATOMIC_RELAXED)));
    OS_Debug_Log("  gHandle_Maximum_Count  : %ld\n", static_cast<long>(__atomic_load_n(&gHandle_Maximum_Count, __ATOMIC_RELAXED)));
    OS_Debug_Log("  gHandle_Total_Count    : %ld\n", static_cast<long>(__atomic_load_n(&gHandle_Total_Count, __ATOMIC_RELAXED)));
    OS_Debug_Log("  gPointer_Count         : %ld\n", static_cast<long>(__atomic_load_n(&gPointer_Count, __ATOMIC_RELAXED)));
    OS_Debug_Log("  gPointer_Maximum_Count : %ld\n", static_cast<long>(__atomic_load_n(&gPointer_Maximum_Count, __ATOMIC_RELAXED)));
    OS_Debug_Log("  gPointer_Total_Count   : %ld\n", static_cast<long>(__atomic_load_n(&gPointer_Total_Count, __ATOMIC_RELAXED)));
}

// Meant for a moment when nothing should be live. The three counts are read one after another, so
// they form a consistent picture only while no other thread allocates or frees.
void OS_Memory_Check(void) {
    const int32_t small = __atomic_load_n(&gSmallBlock_Count, __ATOMIC_RELAXED);
    const int32_t handles = __atomic_load_n(&gHandle_Count, __ATOMIC_RELAXED);
    const int32_t pointers = __atomic_load_n(&gPointer_Count, __ATOMIC_RELAXED);
    if (small != 0) OS_Debug_Break("SmallOS_CheckMemory (gSmallBlock_Count     [ %ld] != 0).", static_cast<long>(small));
    if (handles != 0) OS_Debug_Break("SmallOS_CheckMemory (gHandle_Count         [ %ld] != 0).", static_cast<long>(handles));
    if (pointers != 0) OS_Debug_Break("SmallOS_CheckMemory (gPointer_Count        [ %ld] != 0).", static_cast<long>(pointers));
}

void OS_Memory_RetrieveAppMemoryUsages(uint64_t* virtualSize, uint64_t* residentSize) {
    uint64_t v = 0, r = 0;
    // Both values are reset on failure, so a partly filled result does not reach the caller.
    if (!platform::system::processMemory(&v, &r)) v = r = 0;
    if (virtualSize) *virtualSize = v;
    if (residentSize) *residentSize = r;
}

int32_t OS_Memory_Initialize(void) { return 0; }
int32_t OS_Memory_Terminate(void) { return 0; }

size_t OS_Memory_strlen(const char* s) { return std::strlen(s); }
void* OS_Memory_memcpy(void* dst, const void* src, size_t n) { return std::memcpy(dst, src, n); }
char* OS_Memory_strchr(const char* s, int c) { return const_cast<char*>(std::strchr(s, c)); }
char* OS_Memory_strcpy(char* dst, const char* src) { return std::strcpy(dst, src); }
// As with the standard function, dst gets no terminating zero when src has n or more characters.
char* OS_Memory_strncpy(char* dst, const char* src, size_t n) { return std::strncpy(dst, src, n); }
void* OS_Memory_memset(void* dst, int c, size_t n) { return std::memset(dst, c, n); }
int OS_Memory_strcmp(const char* a, const char* b) { return std::strcmp(a, b); }
int OS_Memory_memcmp(const void* a, const void* b, size_t n) {
    // The standard promises only the sign of the result, so it is reduced to the three values
    // callers may compare with.
    const int r = std::memcmp(a, b, n);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

}  // extern "C"
