#include "win/win_dialog_view.h"

#include <commctrl.h>

#include <utility>

#include "win/dialog_ids.h"
#include "win/win_text.h"

namespace migrel {
namespace {

constexpr UINT kRefreshMs = 250;
constexpr int kProgressSteps = 1000;
constexpr UINT kMarqueeMs = 30;

// The browse button beside a folder box, or 0.
int browseButtonOf(DialogControl control) {
  switch (control) {
    case DialogControl::Source:
      return IDC_BROWSE_SOURCE;
    case DialogControl::Destination:
      return IDC_BROWSE_DESTINATION;
    default:
      return 0;
  }
}

}  // namespace

int controlId(DialogControl control) {
  switch (control) {
    case DialogControl::Convert:
      return IDOK;
    case DialogControl::Source:
      return IDC_SOURCE;
    case DialogControl::Destination:
      return IDC_DESTINATION;
    case DialogControl::Zone:
      return IDC_ZONE;
    case DialogControl::ZoneHint:
      return IDC_ZONE_HINT;
    case DialogControl::HoursPerFile:
      return IDC_HOURS_PER_FILE;
    case DialogControl::Facility:
      return IDC_FACILITY;
    case DialogControl::Results:
      return IDC_RESULTS;
    case DialogControl::Progress:
      return IDC_PROGRESS_TEXT;
  }
  return IDOK;
}

WinDialogView::WinDialogView(MessageBoxes& boxes, std::function<void()> closeWindow)
    : boxes_(boxes), closeWindow_(std::move(closeWindow)) {}

void WinDialogView::setText(DialogControl control, const std::u16string& text) {
  switch (control) {
    case DialogControl::Convert:
    case DialogControl::Progress:
      SetWindowTextW(item(controlId(control)), wide(text));
      break;
    case DialogControl::ZoneHint: {
      HWND hint = item(IDC_ZONE_HINT);
      SetWindowTextW(hint, wide(text));
      ShowWindow(hint, text.empty() ? SW_HIDE : SW_SHOWNA);
      break;
    }
    case DialogControl::Results:
      showResults(text);
      break;
    default:
      break;  // the inputs hold what the user typed
  }
}

// Replaces the box's text only when it changed (a refresh that changes
// nothing neither flickers nor moves the view), then scrolls to its end.
void WinDialogView::showResults(const std::u16string& text) {
  if (text == shownResults_) return;
  shownResults_ = text;
  HWND box = item(IDC_RESULTS);
  SetWindowTextW(box, wide(text));
  const LRESULT lines = SendMessageW(box, EM_GETLINECOUNT, 0, 0);
  SendMessageW(box, EM_LINESCROLL, 0, lines);
}

void WinDialogView::setEnabled(DialogControl control, bool enabled) {
  EnableWindow(item(controlId(control)), enabled);
  if (const int button = browseButtonOf(control)) EnableWindow(item(button), enabled);
}

void WinDialogView::setFocus(DialogControl control) {
  // The dialog's own way, so that the default button follows the focus.
  SendMessageW(dialog_.load(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(controlId(control))),
               TRUE);
}

void WinDialogView::setProgress(int perMille) {
  HWND bar = item(IDC_PROGRESS);
  const bool busy = perMille < 0;
  if (busy != busy_) {
    const LONG_PTR style = GetWindowLongPtrW(bar, GWL_STYLE);
    SetWindowLongPtrW(bar, GWL_STYLE, busy ? style | PBS_MARQUEE : style & ~PBS_MARQUEE);
    SendMessageW(bar, PBM_SETMARQUEE, busy ? TRUE : FALSE, kMarqueeMs);
    busy_ = busy;
  }
  if (!busy) {
    SendMessageW(bar, PBM_SETRANGE32, 0, kProgressSteps);
    SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(perMille), 0);
  }
}

bool WinDialogView::ask(const DialogQuestion& question) {
  return boxes_.ask(dialog_.load(), question.text, question.caption, question.cancelIsDefault);
}

void WinDialogView::showError(const std::u16string& text, const std::u16string& caption) {
  boxes_.error(dialog_.load(), text, caption);
}

void WinDialogView::setRefreshing(bool on) {
  if (on) {
    SetTimer(dialog_.load(), kRefreshTimer, kRefreshMs, nullptr);
  } else {
    KillTimer(dialog_.load(), kRefreshTimer);
  }
}

void WinDialogView::wake() {
  // Posting never waits for the window's thread; a window already gone
  // drops the message.
  PostMessageW(dialog_.load(), kWakeMessage, 0, 0);
}

void WinDialogView::close() {
  closeWindow_();
}

}  // namespace migrel
