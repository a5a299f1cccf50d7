#include "app/migrel_dialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>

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

QString folderText(const std::filesystem::path& base, std::initializer_list<const char*> parts) {
  if (base.empty()) return QString();
  std::filesystem::path folder = base;
  for (const char* part : parts) folder /= part;
  return QString::fromStdString(folder.string());
}

}  // namespace

MigrelDialog::MigrelDialog(DialogServices services, QWidget* parent)
    : QDialog(parent),
      ownBoxes_(services.boxes != nullptr ? nullptr : std::make_unique<ModalMessageBoxes>()),
      boxes_(services.boxes != nullptr ? *services.boxes : *ownBoxes_),
      controls_(buildDialogControls(
          *this, services.pickFolder ? services.pickFolder : pickFolderWithFileDialog)),
      zone_(storageZoneOrUtc(boxes_, services.locateZone ? services.locateZone
                                                         : ZoneLocator(syslog::machineTimeZone))),
      progress_(controls_.progress),
      ui_(boxes_),
      refreshTimer_(this),
      check_(std::move(services.checkRun)) {
  initAppResources();
  setWindowTitle(QStringLiteral("Migrel for Tarvelle (5.x -> 6.2)"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setWindowIcon(QIcon(QStringLiteral(":/migrel.png")));

  controls_.source->setText(folderText(services.dataFolder, {"Tarvelle", "Storage"}));
  controls_.destination->setText(folderText(services.dataFolder, {"SyslogStorage"}));
  controls_.zone->setText(zone_ != nullptr ? QString::fromStdString(zone_->name()) : QString());

  ui_.setReceiver(this, [this](const QString& text) { onFinalResults(text); });
  refreshTimer_.setObjectName(QStringLiteral("refreshTimer"));
  refreshTimer_.setInterval(kRefreshMs);
  connect(&refreshTimer_, &QTimer::timeout, this, &MigrelDialog::onRefresh);
  connect(controls_.convert, &QPushButton::clicked, this, &MigrelDialog::onConvert);
  connect(controls_.source, &FolderEdit::textChanged, this, &MigrelDialog::onFolderChanged);
  connect(controls_.destination, &FolderEdit::textChanged, this, &MigrelDialog::onFolderChanged);
  // No system menu to hang the About entry on: F1 and the context menu.
  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(help, &QShortcut::activated, this, &MigrelDialog::showAbout);
  onFolderChanged();
}

MigrelDialog::~MigrelDialog() {
  // The worker and the check post to this object: stop the deliveries, then
  // wait for both while every member is still alive.
  ui_.detach();
  job_.join();
  check_.wait();
}

void MigrelDialog::setFolders(const QString& source, const QString& destination) {
  if (!source.isEmpty()) controls_.source->setText(source);
  if (!destination.isEmpty()) controls_.destination->setText(destination);
}

void MigrelDialog::showAbout() {
  AboutDialog about(this);
  about.exec();
}

void MigrelDialog::onFolderChanged() {
  if (job_.state() != ConversionState::Idle) return;  // the edits are disabled then
  controls_.convert->setEnabled(!controls_.source->text().isEmpty() &&
                                !controls_.destination->text().isEmpty());
}

ConversionRequest MigrelDialog::makeRequest() const {
  ConversionRequest request;
  request.sourceFolder = controls_.source->text().toStdU16String();
  request.destinationFolder = controls_.destination->text().toStdU16String();
  request.hoursPerFileItem = controls_.hoursPerFile->currentIndex() < 0
                                 ? -1
                                 : controls_.hoursPerFile->currentData().toInt();
  request.defaultFacility = static_cast<std::uint8_t>(controls_.facility->currentIndex());
  request.storageZone = zone_;
  return request;
}

void MigrelDialog::onConvert() {
  if (job_.state() == ConversionState::Running) {
    if (job_.cancel()) endRun(QStringLiteral("Canceled"));
    return;
  }
  // One conversion per start of the program; the button is disabled once
  // one has ended, so this is only a guard.
  if (job_.state() != ConversionState::Idle) return;
  if (!job_.start(makeRequest(), ui_)) return;

  for (QWidget* input : std::initializer_list<QWidget*>{controls_.facility, controls_.hoursPerFile,
                                                        controls_.source, controls_.destination}) {
    input->setEnabled(false);
  }
  controls_.convert->setText(QStringLiteral("Cancel Conversion"));
  progress_.start();
  showResultsText();
  refreshTimer_.start();
}

void MigrelDialog::onRefresh() {
  const ConversionState state = job_.state();
  showResultsText();
  progress_.show(job_.tally().messagesRead.load(), job_.totalMessages());
  // Too many errors end a run as well, with nothing left to cancel.
  if (state == ConversionState::StoppedOnErrors) {
    endRun(QStringLiteral("Stopped"));
  } else if (state == ConversionState::Finished) {
    endRun(QStringLiteral("Finished"));
  }
}

void MigrelDialog::endRun(const QString& buttonText) {
  refreshTimer_.stop();
  controls_.convert->setText(buttonText);
  // Disabling the focused button would pass the focus on to the zone box.
  if (controls_.convert->hasFocus()) controls_.results->setFocus();
  controls_.convert->setEnabled(false);
}

void MigrelDialog::onFinalResults(const QString& text) {
  // The worker's last act: it ends at once, and what it wrote may be read.
  job_.join();
  if (refreshTimer_.isActive()) onRefresh();  // show the end state now, not at the next tick
  showResultsText(text);
  const ConversionState state = job_.state();
  const bool finished = state == ConversionState::Finished;
  const TransferTally& tally = job_.tally();
  const std::int64_t read = tally.messagesRead.load();
  // Not converted, as the command line's summary counts them: also the rows
  // dated before 1601, which no read reaches.
  progress_.showEnd(read, job_.totalMessages(), finished, tally.converted(),
                    read + tally.beforeRange - tally.converted());
  // A run stopped on errors is checked as far as it wrote; a canceled one not.
  if (!finished && state != ConversionState::StoppedOnErrors) {
    emit runEnded();
    return;
  }
  progress_.showChecking();
  check_.start(std::filesystem::path(controls_.destination->text().toStdU16String()), job_, this,
               [this](const RunCheckOutcome& outcome) { onCheckDone(outcome); });
}

void MigrelDialog::onCheckDone(const RunCheckOutcome& outcome) {
  check_.wait();
  for (const std::string& problem : outcome.problems) {
    checkText_ += QStringLiteral("Destination check: %1\n").arg(QString::fromStdString(problem));
  }
  checkText_ += QStringLiteral("Check: %1\n").arg(QString::fromStdString(outcome.line));
  showResultsText();
  progress_.endChecking();
  if (!outcome.passed) {
    const QString first = QString::fromStdString(outcome.problems.front());
    boxes_.error(outcome.problems.size() == 1
                     ? QStringLiteral("The destination storage does not hold what was "
                                      "converted: %1")
                           .arg(first)
                     : QStringLiteral("The destination storage does not hold what was "
                                      "converted: %1 (and %2 more problems, see the results)")
                           .arg(first)
                           .arg(outcome.problems.size() - 1),
                 QStringLiteral("Destination Check"));
  }
  emit runEnded();
}

void MigrelDialog::showResultsText() {
  showResultsText(QString::fromStdU16String(job_.results()));
}

void MigrelDialog::showResultsText(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text += checkText_;
  QPlainTextEdit* box = controls_.results;
  if (box->toPlainText() != text) box->setPlainText(text);
  QScrollBar* bar = box->verticalScrollBar();
  bar->setValue(bar->maximum());
}

void MigrelDialog::closeEvent(QCloseEvent* event) {
  refreshTimer_.stop();
  if (job_.cancel()) {
    endRun(QStringLiteral("Canceled"));
    event->ignore();
    return;
  }
  job_.join();
  check_.wait();
  event->accept();
  done(QDialog::Rejected);
}

void MigrelDialog::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(QStringLiteral("&About Migrel..."), this, &MigrelDialog::showAbout);
  menu.exec(event->globalPos());
}

}  // namespace migrel
