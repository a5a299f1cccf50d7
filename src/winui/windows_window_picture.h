// A picture of a window as the user sees it, frame and caption included.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace migrel {

// The window's pixels on the screen, frame included, as they stand (nothing
// is painted first), row by row from the top, each 0x00RRGGBB; `size`
// receives the width and height. Empty on failure.
std::vector<std::uint32_t> windowPixels(HWND window, SIZE& size);

// Paints `window` and writes its pixels on the screen, frame included, to
// `file` as PNG; the window must be visible and on top. False on failure.
bool saveWindowPicture(HWND window, const std::filesystem::path& file);

}  // namespace migrel
