// The About box: the program's name and version, and OK.
#pragma once

#include <QDialog>

namespace migrel {

class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(QWidget* parent);
};

}  // namespace migrel
