#pragma once
// The one place where failures inside the engine become an entry point's status: an engine code
// raised as OS_EngineError is returned as it is, exhausted memory becomes -41, and anything else
// becomes kOS_Movie_InternalError (37191), written to the error log with the entry point's name.
// Nothing thrown inside the engine leaves the C interface.
#include <cstdint>
#include <new>

#include "OSMovie.h"
#include "OS_Debug.h"
#include "OS_Types.h"

inline int32_t OS_API_InternalFailure(const char* entryPoint) noexcept {
    try {
        OS_Debug_Error("%s: unexpected failure inside the engine, status %d\n", entryPoint,
                       static_cast<int>(kOS_Movie_InternalError));
    } catch (...) {
    }
    return kOS_Movie_InternalError;
}

template <class Body>
int32_t OS_API_Guard(const char* entryPoint, Body&& body) noexcept {
    try {
        return body();
    } catch (const OS_EngineError& error) {
        // A raised failure is never a success, whatever code it carried.
        return error.code != 0 ? error.code : OS_API_InternalFailure(entryPoint);
    } catch (const std::bad_alloc&) {
        return kOS_MemoryFullError;
    } catch (...) {
        return OS_API_InternalFailure(entryPoint);
    }
}
