/*
 * Questions and errors go straight to the message boxes on the calling thread, while results text
 * is posted to the receiver currently set.
 */
#include "app/dialog_ui.h"

#include <QMetaObject>
#include <utility>

namespace migrel {

bool DialogUi::confirm(const std::u16string& text, const std::u16string& caption) {
  return boxes_.warning(QString::fromStdU16String(text), QString::fromStdU16String(caption));
}

void DialogUi::showError(const std::u16string& text, const std::u16string& caption) {
  boxes_.error(QString::fromStdU16String(text), QString::fromStdU16String(caption));
}

void DialogUi::showResults(const std::u16string& text) {
  // Held until the call is posted, so once detach() has returned, no new call can go to the old
  // receiver.
  std::lock_guard<std::mutex> lock(mutex_);
  if (receiver_ == nullptr) return;
  // A queued call is discarded by Qt when its receiver is destroyed first.
  QMetaObject::invokeMethod(
      receiver_, [deliver = deliver_, copy = QString::fromStdU16String(text)] { deliver(copy); },
      Qt::QueuedConnection);
}

void DialogUi::setReceiver(QObject* receiver, std::function<void(const QString&)> deliver) {
  std::lock_guard<std::mutex> lock(mutex_);
  receiver_ = receiver;
  deliver_ = std::move(deliver);
}

void DialogUi::detach() {
  // Stops new posts only; a call already queued still runs if its receiver lives.
  setReceiver(nullptr, {});
}

}  // namespace migrel
