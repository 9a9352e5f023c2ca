#pragma once
// Zip files of a folder, written in process: what `zip -r -X '<zip>' './<name>'` run in the
// folder's parent stores. The entries are "<name>/" and everything below it, folders as entries
// of their own ending with "/", files compressed with deflate, each with its modification time
// (DOS form) and its Unix mode, and no owner or extra time fields. Links are neither followed
// nor stored; other special files are left out too.
#include <cstdint>
#include <functional>
#include <string>

namespace platform::zip {

struct Result {
    bool ok = false;
    std::string error;  // why the zip file could not be written; empty when ok
};

// Called with the fraction written so far (0 to 1), on the calling thread.
using Progress = std::function<void(double fraction)>;

// Writes `zipPath` (replacing a file there) from the folder `parent`/`name`. The file is written
// whole or not at all: on failure a file already there stays as it was. `name` is one path component (no "/", not "." or "..").
Result zipFolder(const std::string& parent, const std::string& name, const std::string& zipPath,
                 const Progress& progress = {});

}  // namespace platform::zip
