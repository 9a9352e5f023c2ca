#pragma once
// The seven application callbacks the controller hands the engine: next and released clip for the
// video and audio tracks, for the closed-caption track and for the logo track, and the error
// report. The next-clip callbacks take the controller as their reference value; the released-clip
// and error callbacks find what they need through the airing and the program's controller.
//
// Threads: the engine calls them directly on its own threads (the main thread inside prepare,
// play and force switch; a clip's reader thread; the release thread; any thread for errors), one
// pull at a time. They never let an exception out: it is logged with the callback's name.
#include <cstdarg>

#include <QString>

#include "EngineCallbacks.h"
#include "PlayoutClip.h"

namespace playout {

EngineCallbacks playoutEngineCallbacks();

// The logo the logo track shows over `clip`: none when the clip overlays no logo; else a logo
// file named after the movie (its path without extension, completed with ".png", ".tga" or
// ".psd") when one exists, else the clip's own or default logo.
QString logoPathForClip(const PlayoutClip& clip);

// With an extension: whether the logo file exists; without one: whether the path with ".png",
// ".tga" or ".psd" exists (the first that does replaces `path`).
bool logoFileExistsAt(QString& path);

// Where the error callback's system-log line goes: vsyslog unless replaced (null restores it).
using SystemLogSink = void (*)(int priority, const char* format, va_list arguments);
void setEngineErrorSystemLog(SystemLogSink sink);

}  // namespace playout
