// Windows' own message boxes, placed over their owner (askCentred and
// showErrorCentred in dialog_window.h are built on this).
#pragma once

#include <windows.h>

namespace migrel {

// Moves `window` so that its centre lies on the centre of `owner`, kept
// inside the work area of the monitor it lands on.
void centreOver(HWND window, HWND owner);

}  // namespace migrel
