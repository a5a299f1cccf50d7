#include "app/dialog_controls.h"

#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>

#include "app/dialog_units.h"
#include "dialog/dialog_choices.h"

namespace migrel {
namespace {

// A label whose "&" marks its mnemonic (its buddy, set later, takes the focus).
QLabel* makeLabel(QDialog& dialog, const char* name, const char* text) {
  auto* label = new QLabel(QString::fromUtf8(text), &dialog);
  label->setObjectName(QString::fromUtf8(name));
  label->setTextFormat(Qt::PlainText);
  return label;
}

// Completes the names of the zone database (its links too), in any case, as
// they are typed.
QCompleter* zoneCompleter(QLineEdit& zone) {
  QStringList names;
  for (const std::u16string& name : zoneNameList()) names << QString::fromStdU16String(name);
  auto* completer = new QCompleter(names, &zone);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  completer->setFilterMode(Qt::MatchContains);
  return completer;
}

// Each list's entries and first choice, as the dialog model has them.
void fill(QComboBox& box, const DialogList& list) {
  // The value travels as item data, so code reading the choice need not parse the displayed text.
  for (const ListEntry& entry : list.entries) {
    box.addItem(QString::fromStdU16String(entry.text), entry.value);
  }
  // Set after the entries are added, because an index is valid only once its item exists.
  box.setCurrentIndex(list.chosen);
}

void fillLists(DialogControls& c) {
  fill(*c.hoursPerFile, hoursPerFileList());
  fill(*c.facility, facilityList());
}

// The labels that the layout pass places; the dialog owns them, so this struct may go out of scope
// after the build.
struct Labels {
  QLabel* source;
  QLabel* destination;
  QLabel* zone;
  QLabel* hours;
  QLabel* results;
  QLabel* facility;
};

// Three columns for the settings row, in the widths of the controls
// (124 : 44 : 116 units, the facility's for its longest entry); all stretch
// with the window, and none gets narrower than its longest entry.
QGridLayout* settingsRow(const DialogControls& c, const Labels& l, const DialogUnits& u) {
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(u.x(8));
  grid->setVerticalSpacing(u.y(2));
  grid->addWidget(l.zone, 0, 0);
  grid->addWidget(c.zone, 1, 0);
  grid->addWidget(l.hours, 0, 1);
  grid->addWidget(c.hoursPerFile, 1, 1);
  grid->addWidget(l.facility, 0, 2);
  grid->addWidget(c.facility, 1, 2);
  grid->addWidget(c.zoneHint, 2, 0, 1, 3);
  grid->setColumnStretch(0, 124);
  grid->setColumnStretch(1, 44);
  grid->setColumnStretch(2, 116);
  return grid;
}

void layOut(QDialog& dialog, DialogControls& c, const Labels& l) {
  const DialogUnits u(dialog.font());
  auto* layout = new QVBoxLayout(&dialog);
  layout->setContentsMargins(u.x(10), u.y(9), u.x(10), u.y(9));
  layout->setSpacing(0);
  layout->addWidget(l.source);
  layout->addSpacing(u.y(2));
  layout->addWidget(c.source);
  layout->addSpacing(u.y(6));
  layout->addWidget(l.destination);
  layout->addSpacing(u.y(2));
  layout->addWidget(c.destination);
  layout->addSpacing(u.y(7));
  layout->addLayout(settingsRow(c, l, u));
  layout->addSpacing(u.y(9));
  c.convert->setMinimumHeight(u.y(17));
  layout->addWidget(c.convert);
  layout->addSpacing(u.y(4));
  layout->addWidget(l.results);
  layout->addSpacing(u.y(2));
  c.results->setMinimumHeight(u.y(40));
  layout->addWidget(c.results, 1);
  // The box's width at the first size, less its frame, scroll bar and the
  // document's margins, in characters of its font.
  const QFontMetrics fixed(c.results->font());
  const int text = u.x(300) - 2 * c.results->frameWidth() -
                   c.results->style()->pixelMetric(QStyle::PM_ScrollBarExtent) -
                   2 * static_cast<int>(c.results->document()->documentMargin()) - 2;
  c.resultsColumns = std::max(0, text / std::max(1, fixed.horizontalAdvance(QLatin1Char('0'))) - 1);
  layout->addSpacing(u.y(4));
  layout->addWidget(c.progress);
  dialog.resize(u.x(320), u.y(252));
}

}  // namespace

DialogControls buildDialogControls(QDialog& dialog, const FolderPicker& picker) {
  DialogControls c;
  Labels l{};
  // Created in the order they are seen, top to bottom and left to right:
  // it is the tab order. Each label's mnemonic goes to the control after it.
  l.source = makeLabel(dialog, "sourceLabel", "[&SOURCE] Syslog storage folder (Tarvelle v5.x):");
  c.source = new FolderEdit(picker, QStringLiteral("&Browse..."), &dialog);
  c.source->setObjectName(QStringLiteral("sourceFolder"));
  l.destination = makeLabel(dialog, "destinationLabel",
                            "[&DESTINATION] Syslog storage folder (Tarvelle v6.2):");
  c.destination = new FolderEdit(picker, QStringLiteral("Bro&wse..."), &dialog);
  c.destination->setObjectName(QStringLiteral("destinationFolder"));
  l.zone = makeLabel(dialog, "zoneLabel", "Storage time &zone:");
  c.zone = new QLineEdit(&dialog);
  c.zone->setObjectName(QStringLiteral("zoneBox"));
  c.zone->setCompleter(zoneCompleter(*c.zone));
  l.hours = makeLabel(dialog, "hoursPerFileLabel", "&Hours per file:");
  c.hoursPerFile = new QComboBox(&dialog);
  c.hoursPerFile->setObjectName(QStringLiteral("hoursPerFileList"));
  l.facility = makeLabel(dialog, "facilityLabel", "Default &facility:");
  c.facility = new QComboBox(&dialog);
  c.facility->setObjectName(QStringLiteral("facilityList"));
  c.facility->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  c.zoneHint = new QLabel(&dialog);
  c.zoneHint->setObjectName(QStringLiteral("zoneHint"));
  c.zoneHint->setTextFormat(Qt::PlainText);
  c.zoneHint->setWordWrap(true);
  c.zoneHint->setVisible(false);
  c.convert = new QPushButton(QStringLiteral("&Convert"), &dialog);
  c.convert->setObjectName(QStringLiteral("convertButton"));
  c.convert->setDefault(true);
  l.results = makeLabel(dialog, "resultsLabel", "&Results:");
  c.results = new QPlainTextEdit(&dialog);
  c.results->setObjectName(QStringLiteral("resultsBox"));
  c.results->setReadOnly(true);
  c.results->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The summary's columns stay aligned only in a fixed-pitch font.
  c.results->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  l.source->setBuddy(c.source->lineEdit());
  l.destination->setBuddy(c.destination->lineEdit());
  l.zone->setBuddy(c.zone);
  l.hours->setBuddy(c.hoursPerFile);
  l.facility->setBuddy(c.facility);
  l.results->setBuddy(c.results);
  c.progress = new QProgressBar(&dialog);
  c.progress->setObjectName(QStringLiteral("progressBar"));
  c.progress->setRange(0, 1000);
  c.progress->setValue(0);
  c.progress->setFormat(QString());
  c.progress->setTextVisible(true);

  fillLists(c);
  layOut(dialog, c, l);
  return c;
}

}  // namespace migrel
