#pragma once
// The hidden temporary files of movie exports: a movie is written to ".<name>.XXXXXX" beside its
// destination and renamed over it at the end. A running export holds its temporary file locked
// (flock); a program killed while writing leaves the file unlocked, and the next export into
// that folder removes it.
#include <string>

namespace playout {

// Holds the temporary file at `path` locked for as long as it lives.
class ExportTemporaryClaim {
public:
    ExportTemporaryClaim() = default;
    explicit ExportTemporaryClaim(const std::string& path);
    ExportTemporaryClaim(const ExportTemporaryClaim&) = delete;
    ExportTemporaryClaim& operator=(const ExportTemporaryClaim&) = delete;
    ExportTemporaryClaim(ExportTemporaryClaim&& other) noexcept;
    ExportTemporaryClaim& operator=(ExportTemporaryClaim&& other) noexcept;
    ~ExportTemporaryClaim();

private:
    int _fd = -1;
};

// Removes from the folder of `destination` the temporary files of exports that no export holds
// and that were last written more than `idleSeconds` ago; answers how many it removed.
int removeAbandonedExportFiles(const std::string& destination, long idleSeconds = 60);

}  // namespace playout
