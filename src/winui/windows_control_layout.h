// Keeps a resizable dialog's controls in place: each edge of a control
// follows a share of the growth of the dialog's client area (0: stays with
// the left or top edge, 1: moves with the right or bottom edge, between:
// splits the growth with its neighbours), measured from the places the
// controls had when the layout took them; the window keeps at least the
// size it had then. Both follow a change of the monitor's DPI.
#pragma once

#include <windows.h>

#include <vector>

#include "winui/dialog_window.h"

namespace migrel {

class ControlLayout {
 public:
  // Takes the present places of `dialog`'s controls in `controls`, the
  // present size of its client area as the base and the present size of
  // the window as its minimum. A drop-down list's place includes its list,
  // whose height the system takes from the same size.
  void capture(HWND dialog, const std::vector<AnchoredControl>& controls);
  // Places every captured control for the present client size and has the
  // dialog and every control painted anew.
  void apply() const;
  // The smallest size of the window, frame included.
  SIZE minimumSize() const { return minimum_; }
  // The window moved to a monitor of `dpi` dots per inch: the base and the
  // minimum scale by its ratio to the DPI they were taken at.
  void followDpi(int dpi);

 private:
  struct Placed {
    HWND control;
    Anchor anchor;
    RECT base;
  };
  HWND dialog_ = nullptr;
  SIZE base_{};
  SIZE minimum_{};
  int dpi_ = USER_DEFAULT_SCREEN_DPI;
  std::vector<Placed> placed_;
};

}  // namespace migrel
