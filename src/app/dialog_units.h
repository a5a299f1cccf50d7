// Dialog units: sizes relative to the dialog's font, so a layout keeps its
// proportions with any font. One horizontal unit is a quarter of the font's
// average character width, one vertical unit an eighth of its height.
#pragma once

#include <QFont>

namespace migrel {

class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);
  int x(int units) const;  // horizontal units in pixels
  int y(int units) const;  // vertical units in pixels

 private:
  double charWidth_;
  double charHeight_;
};

}  // namespace migrel
