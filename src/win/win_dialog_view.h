// The dialog model's view on a Win32 dialog window: maps the model's
// controls to the dialog's control ids, shows texts, states and progress,
// asks through the message boxes, runs the 250 ms refresh timer and wakes
// the window's thread by a posted message.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>

#include "dialog/dialog_view.h"
#include "win/message_boxes.h"

namespace migrel {

// Posted to the dialog by wake(); its handler calls the model's tick().
constexpr UINT kWakeMessage = WM_APP + 1;
// The refresh timer's id; each WM_TIMER of it calls the model's tick().
constexpr UINT_PTR kRefreshTimer = 1;

class WinDialogView : public DialogView {
 public:
  // `boxes` must outlive the view; `closeWindow` ends the dialog.
  WinDialogView(MessageBoxes& boxes, std::function<void()> closeWindow);

  // The dialog window the view shows in; set before the model's first call.
  void attach(HWND dialog) { dialog_.store(dialog); }

  void setText(DialogControl control, const std::u16string& text) override;
  void setEnabled(DialogControl control, bool enabled) override;
  void setFocus(DialogControl control) override;
  void setProgress(int perMille) override;
  bool ask(const DialogQuestion& question) override;
  void showError(const std::u16string& text, const std::u16string& caption) override;
  void setRefreshing(bool on) override;
  void wake() override;
  void close() override;

 private:
  HWND item(int id) const { return GetDlgItem(dialog_.load(), id); }
  void showResults(const std::u16string& text);

  MessageBoxes& boxes_;
  std::function<void()> closeWindow_;
  // Written once on the window's thread before any other thread starts,
  // read by wake() on the model's threads.
  std::atomic<HWND> dialog_{nullptr};
  bool busy_ = false;            // the progress bar shows the marquee
  std::u16string shownResults_;  // the results box's text as last set
};

// The dialog's control id of `control` (the first of them where there are
// several: a folder box's browse button follows it).
int controlId(DialogControl control);

}  // namespace migrel
