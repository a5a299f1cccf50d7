// The Windows API's names a resource script uses -- window, dialog and
// control styles, the common controls' class names, languages -- for the
// resource scripts of the programs that show a Windows dialog. Included by
// resource scripts only (they are compiled for Windows alone); C++ code
// reaches the windows through dialog_window.h instead.
#pragma once

#include <windows.h>
// (The common controls' names need the Windows API's before them.)
#include <commctrl.h>
