#include "app/focus_mark_style.h"

#include <QPainter>
#include <QPen>
#include <QStyleOption>

namespace migrel {

namespace {

// A line in the highlight colour: dotted a few pixels inside a button, or
// solid on the outer edge of a frame, whose inside the box's content covers.
void drawMark(const QStyleOption& option, QPainter& painter, bool onEdge) {
  if (!(option.state & QStyle::State_HasFocus)) return;
  painter.save();
  QPen pen(option.palette.color(QPalette::Highlight));
  pen.setStyle(onEdge ? Qt::SolidLine : Qt::DotLine);
  pen.setWidth(1);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(onEdge ? option.rect.adjusted(0, 0, -1, -1)
                          : option.rect.adjusted(3, 3, -4, -4));
  painter.restore();
}

}  // namespace

void FocusMarkStyle::drawControl(ControlElement element, const QStyleOption* option,
                                 QPainter* painter, const QWidget* widget) const {
  QProxyStyle::drawControl(element, option, painter, widget);
  if (element == CE_PushButton) drawMark(*option, *painter, false);
  if (element == CE_ShapedFrame) drawMark(*option, *painter, true);
}

void FocusMarkStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                        QPainter* painter, const QWidget* widget) const {
  QProxyStyle::drawComplexControl(control, option, painter, widget);
  if (control == CC_ToolButton || control == CC_ComboBox) drawMark(*option, *painter, false);
}

}  // namespace migrel
