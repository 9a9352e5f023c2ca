/*
 * Packs one folder into an archive with libzip, in two phases. `zipFolder` checks the name and the
 * folder, opens the archive and lets `addTree` walk the tree depth first; that walk only queues
 * entries with their times and modes in the handle. The contents are read, compressed and written
 * in `zip_close`, which then puts the finished file in place. A failure before or in that call
 * returns early with a text in `error`, and `Archive` drops the handle without touching the
 * target.
 */
#include "platform/zip/Zip.h"

#include <zip.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <vector>

namespace platform::zip {
namespace {

// Owns the open handle on every early return. A successful `zip_close` frees the handle itself, so
// it must be set to null afterwards or it would be freed twice; after a failed one it is still
// ours to discard.
struct Archive {
    zip_t* handle = nullptr;
    ~Archive()
    {
        if (handle)
            zip_discard(handle);
    }
};

// An empty folder and an unreadable one both give an empty list; only `error`, written on failure
// alone, tells them apart. Sorting by bytes makes the entry order independent of the file
// system's.
std::vector<std::string> sortedEntries(const std::string& folder, std::string* error)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        *error = "cannot read the folder " + folder + ": " + std::strerror(errno);
        return names;
    }
    while (const dirent* e = ::readdir(dir)) {
        const std::string n = e->d_name;
        // Either of these would lead the recursion back into the folder itself or up to its
        // parent.
        if (n != "." && n != "..")
            names.push_back(n);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::string archiveError(zip_t* za)
{
    const char* text = zip_strerror(za);
    return text ? text : "unknown zip error";
}

// Adds the entry `entryName` for the file system item at `path`, and everything below a folder.
bool addTree(zip_t* za, const std::string& path, const std::string& entryName, std::string* error)
{
    struct stat st {};
    // `lstat` describes a link itself, so a link to a folder fails both type checks below and
    // cannot cause a loop.
    if (::lstat(path.c_str(), &st) != 0) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        // libzip appends the "/" that marks a folder entry, so `entryName` comes without one.
        const zip_int64_t index = zip_dir_add(za, entryName.c_str(), ZIP_FL_ENC_GUESS);
        if (index < 0) {
            *error = archiveError(za);
            return false;
        }
        const auto i = static_cast<zip_uint64_t>(index);
        zip_file_set_mtime(za, i, st.st_mtime, 0);
        // The Unix mode in the high half, the DOS folder bit in the low byte, as zip writes it.
        zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, (static_cast<zip_uint32_t>(st.st_mode) << 16) | 0x10);
        std::string listError;
        const auto names = sortedEntries(path, &listError);
        if (!listError.empty()) {
            *error = listError;
            return false;
        }
        for (const auto& n : names) {
            if (!addTree(za, path + "/" + n, entryName + "/" + n, error))
                return false;
        }
        return true;
    }
    if (!S_ISREG(st.st_mode))
        return true;  // links and special files are not stored
    zip_source_t* source = zip_source_file(za, path.c_str(), 0, 0);
    if (!source) {
        *error = "cannot read " + path + ": " + archiveError(za);
        return false;
    }
    const zip_int64_t index = zip_file_add(za, entryName.c_str(), source, ZIP_FL_ENC_GUESS | ZIP_FL_OVERWRITE);
    if (index < 0) {
        // The archive takes over the source only when the add succeeds.
        zip_source_free(source);
        *error = archiveError(za);
        return false;
    }
    const auto i = static_cast<zip_uint64_t>(index);
    zip_set_file_compression(za, i, ZIP_CM_DEFLATE, 6);  // zip's own level, not libzip's default of 9
    zip_file_set_mtime(za, i, st.st_mtime, 0);
    // A file of mode 0100644 (0x81A4) gets 0x81A40000.
    zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(st.st_mode) << 16);
    return true;
}

void onProgress(zip_t*, double fraction, void* context)
{
    (*static_cast<const Progress*>(context))(fraction);
}

}  // namespace

Result zipFolder(const std::string& parent, const std::string& name, const std::string& zipPath, const Progress& progress)
{
    Result result;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        result.error = "not a folder name: " + name;
        return result;
    }
    const std::string folder = parent + "/" + name;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        result.error = "no folder " + folder;
        return result;
    }

    int openError = 0;
    Archive archive;
    // Truncating ignores the entries of an existing archive, but the file on disk stays until
    // `zip_close`.
    archive.handle = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &openError);
    if (!archive.handle) {
        // There is no handle to ask for the error here, only the code.
        zip_error_t e;
        zip_error_init_with_code(&e, openError);
        result.error = std::string("cannot create ") + zipPath + ": " + zip_error_strerror(&e);
        zip_error_fini(&e);
        return result;
    }
    if (!addTree(archive.handle, folder, name, &result.error))
        return result;
    // The step of 0.01 limits the calls to about one per percent. `progress` outlives them, as
    // they happen inside `zip_close`.
    if (progress)
        zip_register_progress_callback_with_state(archive.handle, 0.01, onProgress, nullptr,
                                                  const_cast<Progress*>(&progress));
    if (zip_close(archive.handle) != 0) {
        result.error = "cannot write " + zipPath + ": " + archiveError(archive.handle);
        return result;
    }
    archive.handle = nullptr;
    result.ok = true;
    return result;
}

}  // namespace platform::zip
