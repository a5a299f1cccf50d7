#include "app/qt_dialog_view.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <utility>

namespace migrel {
namespace {

constexpr int kProgressSteps = 1000;

}  // namespace

QtDialogView::QtDialogView(QDialog& window, const DialogControls& controls, MessageBoxes& boxes,
                           std::function<void()> tick, std::function<void()> closeWindow)
    : window_(window),
      controls_(controls),
      boxes_(boxes),
      tick_(std::move(tick)),
      closeWindow_(std::move(closeWindow)),
      refreshTimer_(&window),
      waker_(new WakeReceiver(&window, [this] { tick_(); })) {
  refreshTimer_.setObjectName(QStringLiteral("refreshTimer"));
  refreshTimer_.setInterval(kRefreshInterval);
  // The timer stays idle until setRefreshing(true) starts it.
  QObject::connect(&refreshTimer_, &QTimer::timeout, &window_, [this] { tick_(); });
}

QWidget* QtDialogView::widgetOf(DialogControl control) const {
  switch (control) {
    case DialogControl::Convert:
      return controls_.convert;
    case DialogControl::Source:
      return controls_.source;
    case DialogControl::Destination:
      return controls_.destination;
    case DialogControl::Zone:
      return controls_.zone;
    case DialogControl::ZoneHint:
      return controls_.zoneHint;
    case DialogControl::HoursPerFile:
      return controls_.hoursPerFile;
    case DialogControl::Facility:
      return controls_.facility;
    case DialogControl::Results:
      return controls_.results;
    case DialogControl::Progress:
      return controls_.progress;
  }
  // Reached for a value that no case names; without a default, a compiler can warn when an
  // enumerator is left out.
  return controls_.convert;
}

void QtDialogView::setText(DialogControl control, const std::u16string& text) {
  QString shown = QString::fromStdU16String(text);
  switch (control) {
    case DialogControl::Convert:
      controls_.convert->setText(shown);
      break;
    case DialogControl::ZoneHint:
      controls_.zoneHint->setText(shown);
      // An empty hint is hidden, so that it takes no room in a layout.
      controls_.zoneHint->setVisible(!shown.isEmpty());
      break;
    case DialogControl::Progress:
      controls_.progress->setFormat(shown);
      break;
    case DialogControl::Results: {
      // toPlainText() separates lines with a single line feed, so with carriage returns left in,
      // the comparison below would differ each time and reset the box.
      shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
      QPlainTextEdit* box = controls_.results;
      // Setting equal text again would drop the user's selection for nothing.
      if (box->toPlainText() != shown) box->setPlainText(shown);
      QScrollBar* bar = box->verticalScrollBar();
      // Brings the last line into view, even when the text did not change.
      bar->setValue(bar->maximum());
      break;
    }
    default:
      break;  // the inputs hold what the user typed
  }
}

void QtDialogView::setEnabled(DialogControl control, bool enabled) {
  widgetOf(control)->setEnabled(enabled);
}

void QtDialogView::setFocus(DialogControl control) {
  widgetOf(control)->setFocus();
}

// A negative value, the busy case, shows as 0. Values must not exceed 1000, since QProgressBar
// ignores one outside its range.
void QtDialogView::setProgress(int perMille) {
  controls_.progress->setRange(0, kProgressSteps);
  controls_.progress->setValue(perMille < 0 ? 0 : perMille);
}

QuestionAnswer QtDialogView::ask(const DialogQuestion& question) {
  return boxes_.ask(QString::fromStdU16String(question.text),
                    QString::fromStdU16String(question.caption), question.cancelIsDefault,
                    QString::fromStdU16String(question.okText),
                    QString::fromStdU16String(question.otherText));
}

void QtDialogView::showError(const std::u16string& text, const std::u16string& caption) {
  boxes_.error(QString::fromStdU16String(text), QString::fromStdU16String(caption));
}

void QtDialogView::showWarning(const std::u16string& text, const std::u16string& caption) {
  boxes_.warn(QString::fromStdU16String(text), QString::fromStdU16String(caption));
}

void QtDialogView::setRefreshing(bool on) {
  if (on) {
    // On a timer that already runs, start() begins the interval anew.
    refreshTimer_.start();
  } else {
    refreshTimer_.stop();
  }
}

}  // namespace migrel
