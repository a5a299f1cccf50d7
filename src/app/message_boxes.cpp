#include "app/message_boxes.h"

#include <QMessageBox>
#include <QPushButton>

namespace migrel {

QuestionAnswer ModalMessageBoxes::ask(const QString& text, const QString& caption,
                                      bool cancelIsDefault, const QString& okText,
                                      const QString& otherText) {
  QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok | QMessageBox::Cancel,
                  owner_);
  QAbstractButton* goOn = box.button(QMessageBox::Ok);
  goOn->setText(okText);
  // The second way on has the destructive role: the style places it apart
  // from the first, as its platform places "Don't save".
  QPushButton* other =
      otherText.isEmpty() ? nullptr : box.addButton(otherText, QMessageBox::DestructiveRole);
  box.setDefaultButton(cancelIsDefault ? QMessageBox::Cancel : QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Cancel);
  box.exec();
  if (box.clickedButton() == goOn) return QuestionAnswer::GoOn;
  if (other != nullptr && box.clickedButton() == other) return QuestionAnswer::Other;
  return QuestionAnswer::Cancel;
}

void ModalMessageBoxes::warn(const QString& text, const QString& caption) {
  QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok, owner_);
  box.exec();
}

void ModalMessageBoxes::error(const QString& text, const QString& caption) {
  QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, owner_);
  box.exec();
}

}  // namespace migrel
