// A single-line folder edit with a browse button that picks a folder.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QLineEdit;
class QToolButton;

namespace migrel {

// Asks the user for a folder, starting at `start`; an empty result means the
// user chose none. `parent` owns the picker window.
using FolderPicker = std::function<QString(QWidget* parent, const QString& start)>;

// The picker used outside tests: QFileDialog::getExistingDirectory.
QString pickFolderWithFileDialog(QWidget* parent, const QString& start);

class FolderEdit : public QWidget {
  Q_OBJECT
 public:
  // `picker` runs on a click of the browse button, labelled `browseText`
  // (with its mnemonic); its folder, when it gives one, replaces the text.
  FolderEdit(FolderPicker picker, const QString& browseText, QWidget* parent);

  QString text() const;
  void setText(const QString& text);
  QLineEdit* lineEdit() const { return edit_; }
  QToolButton* browseButton() const { return button_; }

 signals:
  void textChanged(const QString& text);

 private:
  void browse();

  FolderPicker picker_;
  QLineEdit* edit_;
  QToolButton* button_;
};

}  // namespace migrel
