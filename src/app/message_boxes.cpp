/*
 * Builds a fresh QMessageBox on the stack for each call, so no state passes from one question to
 * the next.
 */
#include "app/message_boxes.h"

#include <QMessageBox>

namespace migrel {

bool ModalMessageBoxes::ask(const QString& text, const QString& caption, bool cancelIsDefault) {
  QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok | QMessageBox::Cancel,
                  owner_);
  box.setDefaultButton(cancelIsDefault ? QMessageBox::Cancel : QMessageBox::Ok);
  // Escape and the title bar's close button count as Cancel, so ask() returns false for them.
  box.setEscapeButton(QMessageBox::Cancel);
  return box.exec() == QMessageBox::Ok;
}

void ModalMessageBoxes::error(const QString& text, const QString& caption) {
  QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, owner_);
  box.exec();
}

}  // namespace migrel
