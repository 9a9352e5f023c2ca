#pragma once
// Engine-side hooks of the C interface (not part of the public header): how OS_Movie_AddTrack
// makes a track of each type, and the check that a clip-description handle is the one a pull is
// filling right now.
#include <cstdint>

#include "OSMovie.h"

class cOSMovie_Class;
class cTrack_Class;
class cURLInfo;

// Makes a track of one type for the engine object (reference count 1), or returns null when this
// build has no track of that type. May throw OS_EngineError / std::bad_alloc.
typedef cTrack_Class* (*OS_TrackFactoryProc)(cOSMovie_Class* movie, int32_t trackType,
                                             OS_Movie_GetNextURLProc getNextURL,
                                             OS_Movie_ReleasedURLProc releasedURL, void* referenceValue);

// Replaces the maker of a track type (0-3); null gives the type back its built-in maker. The
// built-in makers are the engine's own track classes; a type whose class is not in this build
// has none, and OS_Movie_AddTrack answers kOS_Movie_TrackTypeNotAvailableError for it.
void OS_Movie_SetTrackFactory(int32_t trackType, OS_TrackFactoryProc factory);

// The clip description behind a setter's handle, when it is the scratch description of a live
// engine object whose clip pull is running on the calling thread (the engine holds its URL lock
// there); null otherwise. owner (when given) receives that engine object.
cURLInfo* OS_Movie_DescriptionBeingFilled(OS_Movie_URLInfoRecord handle, cOSMovie_Class** owner = nullptr);
