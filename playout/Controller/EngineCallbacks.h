#pragma once
// The seven application callbacks the graph build hands the engine, with the controller as the
// tracks' reference value: next and released clip for the video and audio tracks, for the
// closed-caption track and for the logo track, and the error report.
#include "OSMovie.h"

namespace playout {

struct EngineCallbacks {
    OS_Movie_GetNextURLProc myOS_Movie_GetNextURL = nullptr;
    OS_Movie_ReleasedURLProc myOS_Movie_ReleasedURL = nullptr;
    OS_Movie_GetNextURLProc myOS_ClosedCaption_GetNextURL = nullptr;
    OS_Movie_ReleasedURLProc myOS_ClosedCaption_ReleasedURL = nullptr;
    OS_Movie_GetNextURLProc myOS_Logo_GetNextURL = nullptr;
    OS_Movie_ReleasedURLProc myOS_Logo_ReleasedURL = nullptr;
    OS_Movie_ErrorMsgProc myOS_Movie_ErrorMsg = nullptr;
};

}  // namespace playout
