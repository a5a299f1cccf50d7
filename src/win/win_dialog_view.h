// The dialog model's view on the Windows dialog window: maps the model's
// controls to the window's control ids, shows texts, states and progress,
// asks through the message boxes, runs the refresh and wakes the
// window's thread without waiting for it.
#pragma once

#include <functional>
#include <string>

#include "dialog/dialog_view.h"
#include "win/message_boxes.h"
#include "winui/dialog_window.h"

namespace migrel {

class WinDialogView : public DialogView {
 public:
  // `window` and `boxes` must outlive the view; `closeWindow` ends the dialog.
  WinDialogView(migrel::DialogWindow& window, MessageBoxes& boxes,
                std::function<void()> closeWindow);

  void setText(DialogControl control, const std::u16string& text) override;
  void setEnabled(DialogControl control, bool enabled) override;
  void setFocus(DialogControl control) override;
  void setProgress(int perMille) override;
  int resultsColumns() const override { return resultsColumns_; }
  // The window opened: the results box takes its fixed-pitch font, and its
  // width in characters is taken at this, the dialog's first size.
  void opened();
  QuestionAnswer ask(const DialogQuestion& question) override;
  void showError(const std::u16string& text, const std::u16string& caption) override;
  void showWarning(const std::u16string& text, const std::u16string& caption) override;
  void setRefreshing(bool on) override;
  void wake() override;
  void close() override;

 private:
  migrel::DialogWindow& window_;
  MessageBoxes& boxes_;
  std::function<void()> closeWindow_;
  std::u16string shownResults_;  // the results box's text as last set
  int resultsColumns_ = 0;
};

// The dialog's control id of `control` (a folder box's browse button follows it).
int controlId(DialogControl control);

}  // namespace migrel
