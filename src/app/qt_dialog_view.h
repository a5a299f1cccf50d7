// The dialog model's view on Qt Widgets: shows on the dialog's controls what
// the model tells, asks through the dialog's message boxes, and runs the
// model's refresh on the dialog's thread.
#pragma once

#include <QTimer>
#include <functional>

#include "app/dialog_controls.h"
#include "app/message_boxes.h"
#include "app/wake_receiver.h"
#include "dialog/dialog_view.h"

class QDialog;

namespace migrel {

class QtDialogView : public DialogView {
 public:
  // `tick` runs the model's tick; `closeWindow` ends the dialog. Every
  // reference must outlive this object.
  QtDialogView(QDialog& window, const DialogControls& controls, MessageBoxes& boxes,
               std::function<void()> tick, std::function<void()> closeWindow);

  void setText(DialogControl control, const std::u16string& text) override;
  void setEnabled(DialogControl control, bool enabled) override;
  void setFocus(DialogControl control) override;
  // Qt draws no text on a busy bar: busy is an empty bar with its text.
  void setProgress(int perMille) override;
  int resultsColumns() const override { return controls_.resultsColumns; }
  QuestionAnswer ask(const DialogQuestion& question) override;
  void showError(const std::u16string& text, const std::u16string& caption) override;
  void showWarning(const std::u16string& text, const std::u16string& caption) override;
  void setRefreshing(bool on) override;
  // Posted to the dialog's thread; dropped when the dialog is destroyed first.
  void wake() override { waker_->wake(); }
  void close() override { closeWindow_(); }

  const QTimer& refreshTimer() const { return refreshTimer_; }

 private:
  QWidget* widgetOf(DialogControl control) const;

  QDialog& window_;
  const DialogControls& controls_;
  MessageBoxes& boxes_;
  std::function<void()> tick_;
  std::function<void()> closeWindow_;
  QTimer refreshTimer_;  // a child of the dialog, named "refreshTimer"
  WakeReceiver* waker_;  // a child of the dialog
};

}  // namespace migrel
