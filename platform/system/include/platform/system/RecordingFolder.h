#pragma once
#include <string>

namespace platform::system {

// The folder the file output devices record into: $CORVANE_RECORDING_FOLDER when set and not
// empty, otherwise ~/Videos/Corvane Video Recordings. The folder is created when missing.
// Returns an empty string when it cannot be created.
std::string recordingFolder();

// "Output YYYY-MM-DD HH-MM-SS" + extension, in local time, for a session started now.
std::string recordingFileName(const char* extension);

}  // namespace platform::system
