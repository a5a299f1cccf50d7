// The About box (template 100): the program's name and version, and OK.
#pragma once

#include <windows.h>

namespace migrel {

// Shows the box modal to `owner` and returns when it is closed.
void showAboutBox(HWND owner);

}  // namespace migrel
