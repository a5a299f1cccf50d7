// The boxes the dialog shows besides itself: the destination warning and
// failures. Behind an interface so that tests answer them instead of a user.
#pragma once

#include <QString>

namespace migrel {

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // A box with a warning icon and the buttons OK and Cancel; true for OK.
  virtual bool warning(const QString& text, const QString& caption) = 0;
  // A box with an error icon and an OK button.
  virtual void error(const QString& text, const QString& caption) = 0;
};

// Modal QMessageBox boxes without an owner window. Each blocks its caller
// until it is answered; while it is open it takes the input of the whole
// application, so the dialog cannot start a second conversion meanwhile.
class ModalMessageBoxes : public MessageBoxes {
 public:
  bool warning(const QString& text, const QString& caption) override;
  void error(const QString& text, const QString& caption) override;
};

}  // namespace migrel
