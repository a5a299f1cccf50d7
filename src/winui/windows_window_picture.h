// A picture of a window as the user sees it, frame and caption included.
#pragma once

#include <windows.h>

#include <filesystem>

namespace migrel {

// Paints `window` and writes its pixels on the screen, frame included, to
// `file` as PNG; the window must be visible and on top. False on failure.
bool saveWindowPicture(HWND window, const std::filesystem::path& file);

}  // namespace migrel
