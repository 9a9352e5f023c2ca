#pragma once
// Counting allocators, relocatable handles and the small string routines of the engine.
// Plain C interface: the application reads the counters for its own log lines.
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Process-wide allocation counters. Updated atomically by the engine; plain int32 globals so
// that C code can read them.
extern int32_t gPointer_Count;          // live pointer blocks
extern int32_t gPointer_Maximum_Count;  // highest value gPointer_Count reached
extern int32_t gPointer_Total_Count;    // pointer allocations ever made
extern int32_t gHandle_Count;
extern int32_t gHandle_Maximum_Count;
extern int32_t gHandle_Total_Count;
extern int32_t gSmallBlock_Count;  // reported and checked, never changed by the engine

// Pointer blocks. Sizes are signed 32-bit; a negative size fails like an exhausted heap.
void* OS_Pointer_Allocate(int32_t size);
void* OS_Pointer_PhyscialAllocate(int32_t size);
void* OS_Pointer_AllocateClear(int32_t size);
void* OS_Pointer_Resize(void* block, int32_t size);
int32_t OS_Pointer_GetSize(const void* block);
void OS_Pointer_Free(void* block);
void OS_Pointer_Detach(void);

// The block family: what engine objects use (same behaviour as the pointer functions).
void* OS_Block_AllocateClear(int32_t size);
void* OS_Block_Resize(void* block, int32_t size);
void OS_Block_Free(void* block);

// Relocatable handles: a master pointer to a data block that may move while unlocked.
typedef char** OS_Handle;
enum { kOS_HandleMemoryFullError = -108 };
OS_Handle OS_Handle_Allocate(int32_t size);
OS_Handle OS_Handle_AllocateClear(int32_t size);
OS_Handle OS_Handle_Resize(OS_Handle handle, int32_t size);
char* OS_Handle_Lock(OS_Handle handle);
void OS_Handle_Unlock(OS_Handle handle);
int32_t OS_Handle_GetSize(OS_Handle handle);
void OS_Handle_Free(OS_Handle handle);
void OS_Handle_Detach(void);

void OS_Memory_Report(void);
void OS_Memory_Check(void);
// Virtual and resident size of the process in bytes; both 0 when they cannot be read.
void OS_Memory_RetrieveAppMemoryUsages(uint64_t* virtualSize, uint64_t* residentSize);
int32_t OS_Memory_Initialize(void);
int32_t OS_Memory_Terminate(void);

size_t OS_Memory_strlen(const char* s);
void* OS_Memory_memcpy(void* dst, const void* src, size_t n);
char* OS_Memory_strchr(const char* s, int c);
char* OS_Memory_strcpy(char* dst, const char* src);
char* OS_Memory_strncpy(char* dst, const char* src, size_t n);
void* OS_Memory_memset(void* dst, int c, size_t n);
int OS_Memory_strcmp(const char* a, const char* b);
int OS_Memory_memcmp(const void* a, const void* b, size_t n);  // -1, 0 or 1

#ifdef __cplusplus
}
#endif
