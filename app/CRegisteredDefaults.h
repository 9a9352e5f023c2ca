#pragma once
// The registered defaults of Corvane Video: what every preference reads as until the user sets
// it. They are registered once at start, before any preference is read.
#include "platform/plist/Value.h"

#include <QString>

namespace platform::defaults {
class Defaults;
}

class CRegisteredDefaults {
public:
    // The 47 registered keys with their types and values, in registration order. Computing it
    // creates the default as-run log folder (see defaultLogsFolderPath()).
    static platform::plist::Dictionary dictionary();

    // Registers dictionary() as the registration domain of `defaults`.
    static void registerDefaults(platform::defaults::Defaults& defaults);
    // The same for the process-wide preferences (bound to the program's identifier first).
    static void registerDefaults();

    // The default as-run log folder: the user's documents folder (XDG) + "/Corvane Video Logs".
    // A missing folder is created, with any missing parents, when the path is computed.
    static QString defaultLogsFolderPath();
};
