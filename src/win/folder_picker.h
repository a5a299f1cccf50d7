// The folder picker behind each folder box's browse button.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

namespace migrel {

// Asks the user for a folder, starting at `start` (the folder typed, or
// the nearest of its parents that exists); nullopt when the user cancels.
using FolderPicker =
    std::function<std::optional<std::u16string>(HWND owner, const std::u16string& start)>;

// The system's folder dialog (IFileDialog with FOS_PICKFOLDERS), modal to
// `owner`. Needs COM initialised on the calling thread (apartment-threaded).
std::optional<std::u16string> pickFolderWithFileDialog(HWND owner, const std::u16string& start);

}  // namespace migrel
