#include "app/dialog_units.h"

#include <QFontMetricsF>
#include <cmath>

namespace migrel {

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetricsF metrics(font);
  // The average width of the Latin letters, the usual base of dialog units.
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  charWidth_ = metrics.horizontalAdvance(letters) / letters.size();
  charHeight_ = metrics.height();
}

int DialogUnits::x(int units) const {
  return static_cast<int>(std::lround(units * charWidth_ / 4.0));
}

int DialogUnits::y(int units) const {
  return static_cast<int>(std::lround(units * charHeight_ / 8.0));
}

}  // namespace migrel
