#pragma once
// The text FFmpeg gives for one of its error codes (a negative return of its calls).
#include <string>

namespace platform::ffmpeg {

// FFmpeg's description of `code`, e.g. "Invalid data found when processing input"; for a code it
// does not know, the system's text of the error number or "Error number N occurred".
std::string errorText(int code);

}  // namespace platform::ffmpeg
