// The About box: the program's name and version, when it was built, where
// its documentation and the licences are, and OK.
#pragma once

#include <QDialog>

namespace migrel {

class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(QWidget* parent);
};

}  // namespace migrel
