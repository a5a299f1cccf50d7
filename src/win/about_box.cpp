/*
 * Runs the About box as a modal dialog, whose procedure ends it on OK or Cancel.
 */
#include "win/about_box.h"

#include "win/dialog_ids.h"

namespace migrel {
namespace {

INT_PTR CALLBACK aboutProcedure(HWND box, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;  // the focus goes to OK
    case WM_COMMAND:
      // Esc and the title bar's close button arrive as IDCANCEL, without a Cancel button too.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(box, LOWORD(wParam));
        return TRUE;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

}  // namespace

void showAboutBox(HWND owner) {
  DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ABOUT), owner, aboutProcedure, 0);
}

}  // namespace migrel
