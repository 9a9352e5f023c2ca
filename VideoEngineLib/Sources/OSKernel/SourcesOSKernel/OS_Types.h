#pragma once
// Basic types shared by every layer of the engine kernel.
//
// Engine failure codes inside the engine travel as C++ exceptions of one type: OS_EngineError.
// Constructors, queues and kernel calls that meet a system error or exhausted memory throw
// OS_EngineError{code} (-41 for exhausted memory, the system's error number for a failed lock or
// thread call, the engine's own codes elsewhere). Every C entry point and every thread body
// catches it and turns it into a status or a report; nothing lets it leave the engine.
#include <stdint.h>

#ifdef __cplusplus
struct OS_EngineError {
    int32_t code;
};

// Throws OS_EngineError{code}.
[[noreturn]] void OS_ThrowEngineError(int32_t code);

// Engine code for exhausted memory.
constexpr int32_t kOS_MemoryFullError = -41;

// A four-character code ('2vuy', 'c608' ...) as the big-endian 32-bit value the formats store.
constexpr uint32_t OS_FourCC(const char (&code)[5]) {
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}
#endif
