#include <cmath>

#include "winui/windows_control_layout.h"

namespace migrel {
namespace {

// The place of `control` in its parent's client coordinates; a drop-down
// list's height reaches to the bottom of its dropped list.
RECT placeOf(HWND dialog, HWND control) {
  RECT place{};
  GetWindowRect(control, &place);
  wchar_t kind[16] = {};
  GetClassNameW(control, kind, 16);
  if (lstrcmpiW(kind, L"ComboBox") == 0) {
    RECT dropped{};
    if (SendMessageW(control, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped)) &&
        dropped.bottom > place.bottom) {
      place.bottom = dropped.bottom;
    }
  }
  // Turns both corners from screen into client coordinates, the ones DeferWindowPos expects for a
  // child.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
  return place;
}

// An edge at 100 with share 0.5 and a growth of 31 moves by 15.5, rounded to 16, and lands at 116.
// A shrinking window gives a negative growth.
LONG moved(LONG base, double share, LONG growth) {
  return base + static_cast<LONG>(std::lround(share * growth));
}

}  // namespace

void ControlLayout::capture(HWND dialog, const std::vector<AnchoredControl>& controls) {
  dialog_ = dialog;
  RECT client{};
  GetClientRect(dialog, &client);
  base_ = {client.right, client.bottom};
  RECT frame{};
  GetWindowRect(dialog, &frame);
  minimum_ = {frame.right - frame.left, frame.bottom - frame.top};
  dpi_ = static_cast<int>(GetDpiForWindow(dialog));
  placed_.clear();
  for (const AnchoredControl& c : controls) {
    if (HWND control = GetDlgItem(dialog, c.id)) {
      placed_.push_back({control, c.anchor, placeOf(dialog, control)});
    }
  }
}

void ControlLayout::apply() const {
  RECT client{};
  if (dialog_ == nullptr || !GetClientRect(dialog_, &client)) return;
  const LONG dx = client.right - base_.cx;
  const LONG dy = client.bottom - base_.cy;
  HDWP moves = BeginDeferWindowPos(static_cast<int>(placed_.size()));
  for (const Placed& p : placed_) {
    const LONG left = moved(p.base.left, p.anchor.left, dx);
    const LONG top = moved(p.base.top, p.anchor.top, dy);
    const LONG right = moved(p.base.right, p.anchor.right, dx);
    const LONG bottom = moved(p.base.bottom, p.anchor.bottom, dy);
    if (moves != nullptr) {
      // The system's copy of a moved control's old pixels would keep what
      // the control's old place showed (a label drawn over, an empty
      // button): each one paints itself anew instead.
      moves = DeferWindowPos(moves, p.control, nullptr, left, top, right - left, bottom - top,
                             SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
    }
  }
  if (moves != nullptr) EndDeferWindowPos(moves);
  // The dialog clips its children: its own invalidation reaches none of
  // them, so every control, and the background where controls were, is
  // painted again.
  RedrawWindow(dialog_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// Going from 96 to 144 gives the factor 1.5, so a base width of 400 becomes 600. The new DPI is
// stored, so the next change is measured from it.
void ControlLayout::followDpi(int dpi) {
  if (dpi <= 0 || dpi_ <= 0 || dpi == dpi_) return;
  const double factor = static_cast<double>(dpi) / dpi_;
  dpi_ = dpi;
  const auto by = [factor](LONG value) { return static_cast<LONG>(std::lround(value * factor)); };
  base_ = {by(base_.cx), by(base_.cy)};
  minimum_ = {by(minimum_.cx), by(minimum_.cy)};
  for (Placed& p : placed_) {
    p.base = {by(p.base.left), by(p.base.top), by(p.base.right), by(p.base.bottom)};
  }
}

}  // namespace migrel
