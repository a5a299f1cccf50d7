// The boxes the dialog shows besides itself: the questions before deleting
// and failures. Behind an interface so that tests answer them instead of a
// user.
#pragma once

#include <QString>

#include "dialog/dialog_view.h"

class QWidget;

namespace migrel {

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // A box with a warning icon and the buttons `okText` (which goes on, "OK"
  // or named for what it does), `otherText` (goes on another way; no such
  // button when empty) and Cancel, the default one Cancel when
  // `cancelIsDefault`, otherwise the first.
  virtual QuestionAnswer ask(const QString& text, const QString& caption, bool cancelIsDefault,
                             const QString& okText, const QString& otherText) = 0;
  // A box with an error icon and an OK button.
  virtual void error(const QString& text, const QString& caption) = 0;
  // A box with a warning icon and an OK button.
  virtual void warn(const QString& text, const QString& caption) = 0;
};

// Modal QMessageBox boxes centred over their owner window. Each blocks its
// caller until it is answered.
class ModalMessageBoxes : public MessageBoxes {
 public:
  // `owner` must outlive this object.
  explicit ModalMessageBoxes(QWidget* owner) : owner_(owner) {}
  QuestionAnswer ask(const QString& text, const QString& caption, bool cancelIsDefault,
                     const QString& okText, const QString& otherText) override;
  void error(const QString& text, const QString& caption) override;
  void warn(const QString& text, const QString& caption) override;

 private:
  QWidget* owner_;
};

}  // namespace migrel
