// The dialog's side of a conversion: the warning and failures as message
// boxes, and the worker's final results text delivered to the dialog's thread.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <mutex>

#include "app/message_boxes.h"
#include "conversion/job/conversion_ui.h"

namespace migrel {

class DialogUi : public ConversionUi {
 public:
  // `boxes` must outlive this object.
  explicit DialogUi(MessageBoxes& boxes) : boxes_(boxes) {}

  bool confirm(const std::u16string& text, const std::u16string& caption) override;
  void showError(const std::u16string& text, const std::u16string& caption) override;
  // Posts `text` to the receiver's thread and returns at once; dropped when
  // there is no receiver (any more).
  void showResults(const std::u16string& text) override;

  // Where showResults delivers: `deliver` runs on the thread of `receiver`,
  // unless `receiver` is destroyed before the posted call is processed.
  void setReceiver(QObject* receiver, std::function<void(const QString&)> deliver);
  // Drops every later showResults. Call before the receiver goes away.
  void detach();

 private:
  MessageBoxes& boxes_;
  std::mutex mutex_;  // guards the receiver against a worker's showResults
  QObject* receiver_ = nullptr;
  std::function<void(const QString&)> deliver_;
};

}  // namespace migrel
