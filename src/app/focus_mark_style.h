// The dialog's style with a visible focus mark on buttons, lists and the
// results box: the default button (Convert), the browse buttons, the
// drop-down lists and a read-only text box otherwise look the same with and
// without the focus in Qt's own styles, so a keyboard user cannot tell where
// the next key goes.
#pragma once

#include <QProxyStyle>

namespace migrel {

class FocusMarkStyle : public QProxyStyle {
 public:
  // Draws as the application's style does, plus the mark.
  FocusMarkStyle() = default;

  // A push button with the focus gets a dotted rectangle inside its frame,
  // a framed box a line in the highlight colour on its edge.
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  // So does a tool button or a drop-down list.
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget = nullptr) const override;
};

}  // namespace migrel
