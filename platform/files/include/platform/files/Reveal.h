#pragma once
// Shows a file in the desktop's file manager: through the file manager's "ShowItems" call
// (org.freedesktop.FileManager1 on the session bus), which selects the file in its folder; where no
// file manager answers there, the file's folder is opened by the desktop's opener instead.
#include <QString>

#include <functional>

namespace platform::files {

enum class RevealResult { ShownByFileManager, OpenedFolder, Failed };

// `openFolder` opens a folder (the desktop's URL opener when empty) and answers whether it did.
RevealResult revealInFileManager(const QString& path, const std::function<bool(const QString& folder)>& openFolder = {});

}  // namespace platform::files
