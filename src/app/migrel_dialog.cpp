#include "app/migrel_dialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>

#include "app/about_dialog.h"
#include "model/time_zone.h"

// The icon is compiled into this static library; its registration must be
// asked for by name, outside any namespace.
static void initAppResources() {
  Q_INIT_RESOURCE(migrel);
}

namespace migrel {
namespace {

constexpr int kRefreshMs = 250;
constexpr int kProgressSteps = 1000;

QString folderText(const std::filesystem::path& base, std::initializer_list<const char*> parts) {
  if (base.empty()) return QString();
  std::filesystem::path folder = base;
  for (const char* part : parts) folder /= part;
  return QString::fromStdString(folder.string());
}

DialogModelServices modelServices(MigrelDialog* dialog, RunChecker checkRun) {
  DialogModelServices services;
  services.checkRun = std::move(checkRun);
  services.settled = [dialog] { emit dialog->runEnded(); };
  return services;
}

}  // namespace

MigrelDialog::MigrelDialog(DialogServices services, QWidget* parent)
    : QDialog(parent),
      ownBoxes_(services.boxes != nullptr ? nullptr : std::make_unique<ModalMessageBoxes>(this)),
      boxes_(services.boxes != nullptr ? *services.boxes : *ownBoxes_),
      controls_(buildDialogControls(
          *this, services.pickFolder ? services.pickFolder : pickFolderWithFileDialog)),
      refreshTimer_(this),
      model_(*this, modelServices(this, std::move(services.checkRun))) {
  initAppResources();
  setWindowTitle(QStringLiteral("Migrel for Tarvelle (5.x -> 6.2)"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setWindowIcon(QIcon(QStringLiteral(":/migrel.png")));

  const date::time_zone* zone =
      storageZoneOrUtc(boxes_, services.locateZone ? services.locateZone
                                                   : ZoneLocator(syslog::machineTimeZone));
  controls_.source->setText(folderText(services.dataFolder, {"Tarvelle", "Storage"}));
  controls_.destination->setText(folderText(services.dataFolder, {"SyslogStorage"}));
  controls_.zone->setText(zone != nullptr ? QString::fromStdString(std::string(zone->name()))
                                          : QString());

  refreshTimer_.setObjectName(QStringLiteral("refreshTimer"));
  refreshTimer_.setInterval(kRefreshMs);
  connect(&refreshTimer_, &QTimer::timeout, this, [this] { model_.tick(); });
  connect(controls_.convert, &QPushButton::clicked, this,
          [this] { model_.convertClicked(inputs()); });
  const auto changed = [this] { model_.inputsChanged(inputs()); };
  connect(controls_.source, &FolderEdit::textChanged, this, changed);
  connect(controls_.destination, &FolderEdit::textChanged, this, changed);
  connect(controls_.zone, &QLineEdit::textChanged, this, changed);
  // No system menu to hang the About entry on: F1 and the context menu.
  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(help, &QShortcut::activated, this, &MigrelDialog::showAbout);
  model_.open(inputs());
}

MigrelDialog::~MigrelDialog() {
  // The model's threads wake this object: they end while it is whole.
  model_.shutdown();
}

void MigrelDialog::setFolders(const QString& source, const QString& destination) {
  if (!source.isEmpty()) controls_.source->setText(source);
  if (!destination.isEmpty()) controls_.destination->setText(destination);
}

void MigrelDialog::showAbout() {
  AboutDialog about(this);
  about.exec();
}

DialogInputs MigrelDialog::inputs() const {
  DialogInputs in;
  in.source = controls_.source->text().toStdU16String();
  in.destination = controls_.destination->text().toStdU16String();
  in.zoneName = controls_.zone->text().trimmed().toStdU16String();
  in.hoursPerFile = controls_.hoursPerFile->currentIndex() < 0
                        ? -1
                        : controls_.hoursPerFile->currentData().toInt();
  in.facility = static_cast<std::uint8_t>(controls_.facility->currentIndex());
  return in;
}

QWidget* MigrelDialog::widgetOf(DialogControl control) const {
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
  return nullptr;
}

void MigrelDialog::setText(DialogControl control, const std::u16string& text) {
  QString shown = QString::fromStdU16String(text);
  switch (control) {
    case DialogControl::Convert:
      controls_.convert->setText(shown);
      break;
    case DialogControl::ZoneHint:
      controls_.zoneHint->setText(shown);
      controls_.zoneHint->setVisible(!shown.isEmpty());
      break;
    case DialogControl::Progress:
      controls_.progress->setFormat(shown);
      break;
    case DialogControl::Results: {
      shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
      QPlainTextEdit* box = controls_.results;
      if (box->toPlainText() != shown) box->setPlainText(shown);
      QScrollBar* bar = box->verticalScrollBar();
      bar->setValue(bar->maximum());
      break;
    }
    default:
      break;  // the inputs hold what the user typed
  }
}

void MigrelDialog::setEnabled(DialogControl control, bool enabled) {
  widgetOf(control)->setEnabled(enabled);
}

void MigrelDialog::setFocus(DialogControl control) {
  widgetOf(control)->setFocus();
}

void MigrelDialog::setProgress(int perMille) {
  // A busy bar draws no text in Qt: "busy" is an empty bar with its text.
  controls_.progress->setRange(0, kProgressSteps);
  controls_.progress->setValue(perMille < 0 ? 0 : perMille);
}

bool MigrelDialog::ask(const DialogQuestion& question) {
  return boxes_.ask(QString::fromStdU16String(question.text),
                    QString::fromStdU16String(question.caption), question.cancelIsDefault);
}

void MigrelDialog::showError(const std::u16string& text, const std::u16string& caption) {
  boxes_.error(QString::fromStdU16String(text), QString::fromStdU16String(caption));
}

void MigrelDialog::setRefreshing(bool on) {
  if (on) {
    refreshTimer_.start();
  } else {
    refreshTimer_.stop();
  }
}

void MigrelDialog::wake() {
  // Queued: runs on this object's thread; dropped when it is destroyed first.
  QMetaObject::invokeMethod(this, [this] { model_.tick(); }, Qt::QueuedConnection);
}

void MigrelDialog::close() {
  closing_ = true;
  QDialog::done(QDialog::Rejected);
}

void MigrelDialog::closeEvent(QCloseEvent* event) {
  if (!closing_) model_.closeRequested();
  if (closing_) {
    event->accept();
  } else {
    event->ignore();
  }
}

void MigrelDialog::reject() {
  if (closing_) {
    QDialog::reject();
    return;
  }
  model_.closeRequested();
}

void MigrelDialog::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(QStringLiteral("&About Migrel..."), this, &MigrelDialog::showAbout);
  menu.exec(event->globalPos());
}

}  // namespace migrel
