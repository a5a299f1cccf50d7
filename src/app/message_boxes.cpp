#include "app/message_boxes.h"

#include <QMessageBox>
#include <QPushButton>

namespace migrel {

bool ModalMessageBoxes::ask(const QString& text, const QString& caption, bool cancelIsDefault,
                            const QString& okText) {
  QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok | QMessageBox::Cancel,
                  owner_);
  box.button(QMessageBox::Ok)->setText(okText);
  box.setDefaultButton(cancelIsDefault ? QMessageBox::Cancel : QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Cancel);
  return box.exec() == QMessageBox::Ok;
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
