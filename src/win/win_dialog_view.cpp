#include "win/win_dialog_view.h"

#include <utility>

#include "win/dialog_ids.h"

namespace migrel {
namespace {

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
      return IDC_CONVERT;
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
      // The text line, not the bar: setProgress addresses the bar by its own id.
      return IDC_PROGRESS_TEXT;
  }
  // Reached only by a value outside the enumerators; with no default above, compilers can warn
  // when a new one lacks its case.
  return IDC_CONVERT;
}

WinDialogView::WinDialogView(migrel::DialogWindow& window, MessageBoxes& boxes,
                             std::function<void()> closeWindow)
    : window_(window), boxes_(boxes), closeWindow_(std::move(closeWindow)) {}

void WinDialogView::setText(DialogControl control, const std::u16string& text) {
  switch (control) {
    case DialogControl::Convert:
    case DialogControl::Progress:
      window_.setText(controlId(control), text);
      break;
    case DialogControl::ZoneHint:
      window_.setText(IDC_ZONE_HINT, text);
      // An empty hint hides the control, and the next non-empty one shows it again.
      window_.setVisible(IDC_ZONE_HINT, !text.empty());
      break;
    case DialogControl::Results:
      // Replaced only when it changed (a refresh that changes nothing
      // neither flickers nor moves the view), then scrolled to its end.
      if (text == shownResults_) break;
      // The comparison holds only while the results box is written here and nowhere else.
      shownResults_ = text;
      window_.setText(IDC_RESULTS, text);
      window_.scrollToEnd(IDC_RESULTS);
      break;
    default:
      break;  // the inputs hold what the user typed
  }
}

void WinDialogView::setEnabled(DialogControl control, bool enabled) {
  window_.setEnabled(controlId(control), enabled);
  // Disabling Source also disables its browse button, so no picker can replace the folder
  // meanwhile; Zone yields 0 and has no second control.
  if (const int button = browseButtonOf(control)) window_.setEnabled(button, enabled);
}

void WinDialogView::setFocus(DialogControl control) {
  window_.setFocus(controlId(control));
}

void WinDialogView::opened() {
  window_.useFixedPitchFont(IDC_RESULTS);
  resultsColumns_ = window_.textColumns(IDC_RESULTS);
}

void WinDialogView::setProgress(int perMille) {
  window_.setProgress(IDC_PROGRESS, perMille);
}

QuestionAnswer WinDialogView::ask(const DialogQuestion& question) {
  return boxes_.ask(window_.handle(), question.text, question.caption, question.cancelIsDefault,
                    question.okText, question.otherText);
}

void WinDialogView::showError(const std::u16string& text, const std::u16string& caption) {
  boxes_.error(window_.handle(), text, caption);
}

void WinDialogView::showWarning(const std::u16string& text, const std::u16string& caption) {
  boxes_.warn(window_.handle(), text, caption);
}

void WinDialogView::setRefreshing(bool on) {
  window_.setRefreshing(on, static_cast<unsigned>(kRefreshInterval.count()));
}

// The model's threads come in here; the other calls belong to the window's thread.
void WinDialogView::wake() {
  window_.wake();
}

// MigrelWindow's callback sets closing_ before it closes the window, so the close request that
// follows is not passed back to the model.
void WinDialogView::close() {
  closeWindow_();
}

}  // namespace migrel
