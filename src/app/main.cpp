// migrel-gui: the dialog of the storage conversion.
//
//   migrel-gui [--source DIR] [--destination DIR] [--screenshot FILE]
//
// The folders replace the defaults. --screenshot converts at once, waits for
// the end of the conversion and its check, saves a picture of the dialog to
// FILE and exits (0 when nothing failed); boxes are written to stderr
// instead of shown, and the destination warning is declined.
#include <QApplication>
#include <QCommandLineParser>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "app/migrel_dialog.h"
#include "platform/large_blocks.h"

namespace {

// Boxes for a run nobody watches.
class ReportingBoxes : public migrel::MessageBoxes {
 public:
  migrel::QuestionAnswer ask(const QString& text, const QString& caption, bool /*cancelIsDefault*/,
                             const QString& /*okText*/, const QString& /*otherText*/) override {
    report(caption, text);
    return migrel::QuestionAnswer::Cancel;
  }
  void error(const QString& text, const QString& caption) override { report(caption, text); }
  void warn(const QString& text, const QString& caption) override { report(caption, text); }
  bool shown() const { return shown_; }

 private:
  void report(const QString& caption, const QString& text) {
    shown_ = true;
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(caption), qUtf8Printable(text));
  }
  bool shown_ = false;
};

// The dialog with a plain title bar of its own (icon and caption) above it:
// the offscreen platform draws no window frame.
QPixmap framedPicture(QDialog& dialog) {
  const QPixmap content = dialog.grab();
  const int bar = dialog.fontMetrics().height() + 12;
  QPixmap picture(content.width(), content.height() + bar);
  picture.fill(QColor(0x2b, 0x2f, 0x36));
  QPainter painter(&picture);
  const int icon = bar - 8;
  painter.drawPixmap(6, 4, dialog.windowIcon().pixmap(icon, icon));
  painter.setPen(Qt::white);
  painter.setFont(dialog.font());
  painter.drawText(QRect(icon + 14, 0, content.width() - icon - 20, bar),
                   Qt::AlignVCenter | Qt::AlignLeft, dialog.windowTitle());
  painter.drawPixmap(0, bar, content);
  return picture;
}

int runScreenshot(const QString& file, const QString& source, const QString& destination) {
  ReportingBoxes boxes;
  migrel::DialogServices services;
  services.boxes = &boxes;
  migrel::MigrelDialog dialog(services);
  dialog.setFolders(source, destination);
  bool saved = false;
  QObject::connect(&dialog, &migrel::MigrelDialog::runEnded, &dialog, [&] {
    // A start that failed or was declined leaves the dialog ready: no picture.
    if (dialog.state() == migrel::DialogState::Ready) {
      dialog.close();
      return;
    }
    saved = framedPicture(dialog).save(file, "PNG");
    if (!saved) std::fprintf(stderr, "migrel-gui: cannot write %s\n", qUtf8Printable(file));
    dialog.close();
  });
  QTimer::singleShot(0, &dialog, [&] {
    dialog.controls().convert->click();
    if (dialog.state() == migrel::DialogState::Ready) dialog.close();  // not started
  });
  dialog.exec();
  return saved && !boxes.shown() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  migrel::returnLargeBlocksToTheSystem(migrel::kLargeBlockBytes);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("migrel-gui"));
  QApplication::setApplicationVersion(QStringLiteral(MIGREL_VERSION));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/migrel.png")));

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Converts a 5.x syslog message storage into the 6.2 storage layout."));
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption source({QStringLiteral("s"), QStringLiteral("source")},
                                  QStringLiteral("5.x storage folder"), QStringLiteral("DIR"));
  const QCommandLineOption destination({QStringLiteral("d"), QStringLiteral("destination")},
                                       QStringLiteral("6.2 storage folder"), QStringLiteral("DIR"));
  const QCommandLineOption screenshot(
      QStringLiteral("screenshot"),
      QStringLiteral("convert at once, save a picture of the dialog at the end and exit"),
      QStringLiteral("FILE"));
  parser.addOptions({source, destination, screenshot});
  parser.process(app);

  if (parser.isSet(screenshot)) {
    return runScreenshot(parser.value(screenshot), parser.value(source), parser.value(destination));
  }
  migrel::MigrelDialog dialog;
  dialog.setFolders(parser.value(source), parser.value(destination));
  dialog.exec();
  return 0;
}
