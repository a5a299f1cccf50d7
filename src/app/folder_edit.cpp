#include "app/folder_edit.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <utility>

namespace migrel {

QString pickFolderWithFileDialog(QWidget* parent, const QString& start) {
  return QFileDialog::getExistingDirectory(parent, QObject::tr("Select Folder"), start);
}

FolderEdit::FolderEdit(FolderPicker picker, const QString& browseText, QWidget* parent)
    : QWidget(parent),
      picker_(std::move(picker)),
      edit_(new QLineEdit(this)),
      button_(new QToolButton(this)) {
  button_->setText(browseText);
  button_->setToolTip(tr("Browse for a folder"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(edit_, 1);
  layout->addWidget(button_);
  setFocusProxy(edit_);
  connect(edit_, &QLineEdit::textChanged, this, &FolderEdit::textChanged);
  connect(button_, &QToolButton::clicked, this, &FolderEdit::browse);
}

QString FolderEdit::text() const {
  return edit_->text();
}

void FolderEdit::setText(const QString& text) {
  edit_->setText(text);
}

void FolderEdit::browse() {
  const QString folder = picker_(this, edit_->text());
  // An empty result keeps the old text. Qt paths use forward slashes, so on Windows "C:/logs" is
  // shown as "C:\logs".
  if (!folder.isEmpty()) edit_->setText(QDir::toNativeSeparators(folder));
}

}  // namespace migrel
