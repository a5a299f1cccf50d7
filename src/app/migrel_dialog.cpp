#include "app/migrel_dialog.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QTextDocument>
#include <algorithm>

#include "app/about_dialog.h"
#include "app/focus_mark_style.h"
#include "conversion/job/conversion_request.h"
#include "dialog/dialog_choices.h"
#include "model/time_zone.h"

// The icon is compiled into this static library; its registration must be
// asked for by name, outside any namespace.
static void initAppResources() {
  Q_INIT_RESOURCE(migrel);
}

namespace migrel {
namespace {

QString folderBoxText(const std::filesystem::path& folder) {
  return QString::fromStdU16String(migrel::folderText(folder));
}

DialogModelServices modelServices(MigrelDialog* dialog, RunVerifier verifyRun) {
  DialogModelServices services;
  services.verifyRun = std::move(verifyRun);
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
      view_(
          *this, controls_, boxes_, [this] { model_.tick(); },
          [this] {
            closing_ = true;
            done(QDialog::Rejected);
          }),
      model_(view_, modelServices(this, std::move(services.verifyRun))) {
  initAppResources();
  setWindowTitle(QStringLiteral("Migrel for Tarvelle (5.x -> 6.2)"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setWindowIcon(QIcon(QStringLiteral(":/migrel.png")));
  // Owned by the dialog; a style set on a widget is not passed on to others.
  auto* style = new FocusMarkStyle;
  style->setParent(this);
  for (QAbstractButton* button : findChildren<QAbstractButton*>()) button->setStyle(style);
  for (QComboBox* list : findChildren<QComboBox*>()) list->setStyle(style);
  controls_.results->setStyle(style);

  QString tzNote;
  const date::time_zone* zone = storageZoneOrUtc(
      boxes_, services.locateZone ? services.locateZone : ZoneLocator(migrel::machineTimeZone),
      tzNote);
  controls_.source->setText(folderBoxText(migrel::defaultSourceFolder(services.dataFolder)));
  controls_.destination->setText(
      folderBoxText(migrel::defaultDestinationFolder(services.dataFolder)));
  controls_.zone->setText(zone != nullptr ? QString::fromStdString(std::string(zone->name()))
                                          : QString());

  connect(controls_.convert, &QPushButton::clicked, this,
          [this] { model_.convertClicked(inputs()); });
  const auto changed = [this] { model_.inputsChanged(inputs()); };
  connect(controls_.source, &FolderEdit::textChanged, this, changed);
  connect(controls_.destination, &FolderEdit::textChanged, this, changed);
  connect(controls_.zone, &QLineEdit::textChanged, this, changed);
  // No system menu to hang the About entry on: F1 and the context menu.
  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(help, &QShortcut::activated, this, &MigrelDialog::showAbout);
  model_.open(inputs(), tzNote.toStdU16String());
}

void MigrelDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The focus starts on Convert (Enter converts at once), not on the first
  // control of the tab order; a widget not yet shown cannot take it.
  if (!shownOnce_) {
    controls_.convert->setFocus();
    // The first size is laid out now: the results box's lines hold what
    // its text area holds, less the document's margins and the caret.
    const QPlainTextEdit* box = controls_.results;
    const int text = box->viewport()->width() -
                     2 * static_cast<int>(box->document()->documentMargin()) - box->cursorWidth() -
                     1;
    const int digit = std::max(1, QFontMetrics(box->font()).horizontalAdvance(QLatin1Char('0')));
    // Two characters to spare: the box breaks a line a little before the
    // area's full width.
    if (text > 0) controls_.resultsColumns = text / digit - 2;
  }
  shownOnce_ = true;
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
  in.source = folderOf(controls_.source->text().toStdU16String());
  in.destination = folderOf(controls_.destination->text().toStdU16String());
  in.zoneName = zoneNameOf(controls_.zone->text().toStdU16String());
  in.hoursPerFile = controls_.hoursPerFile->currentIndex() < 0
                        ? -1
                        : controls_.hoursPerFile->currentData().toInt();
  in.facility = static_cast<std::uint8_t>(controls_.facility->currentIndex());
  return in;
}

// closeRequested() may close the window before it returns, which sets closing_, so the flag is
// tested a second time. Otherwise the event is ignored, and the window ends later through the
// callback given to the view.
void MigrelDialog::closeEvent(QCloseEvent* event) {
  if (!closing_) model_.closeRequested();
  if (closing_) {
    event->accept();
  } else {
    event->ignore();
  }
}

// QDialog's own reject() would hide the window at once, so it runs only after the model has closed
// the dialog.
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
