// The main dialog driven like a user would: its controls, the enabling rule,
// real conversions of generated storages clicked through to their end, close
// requests, refused starts and the About box. Boxes are answered by the test.
#include <QAbstractItemModel>
#include <QComboBox>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <fstream>
#include <memory>

#include "app/about_dialog.h"
#include "app/migrel_dialog.h"
#include "conversion/job/progress_line.h"
#include "conversion/verify/destination_verify.h"
#include "dialog_test_util.h"
#include "legacy/legacy_fixture.h"
#include "model/time_zone.h"
#include "support/temp_dir.h"

using migrel::ConversionState;
using migrel::MigrelDialog;
using migrel::test::linesOf;
using migrel::test::ScriptedBoxes;
using migrel::test::whenShown;
namespace fs = std::filesystem;

Q_DECLARE_METATYPE(migrel::ConversionState)

namespace {

// Expected texts repeat this count as 3000 and 3,000, so a change here has to be carried into
// those strings too.
constexpr int kSmallMessages = 3000;    // one short batch
constexpr int kLargeMessages = 120000;  // a full batch first, so a cancel is seen
// An upper bound for one run, in milliseconds: the waits end as soon as the awaited signal or
// state arrives.
constexpr int kRunTimeoutMs = 120000;

// Reads a control's visible text whatever its class, so that one table can describe them all; a
// progress bar gives its format, not its value. A class without a case yields a text that no row
// expects, so the comparison fails instead of passing unnoticed.
QString controlText(const QWidget* w) {
  if (auto* b = qobject_cast<const QPushButton*>(w)) return b->text();
  if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
  if (auto* f = qobject_cast<const migrel::FolderEdit*>(w)) return f->text();
  if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
  if (auto* c = qobject_cast<const QComboBox*>(w)) return c->currentText();
  if (auto* p = qobject_cast<const QPlainTextEdit*>(w)) return p->toPlainText();
  if (auto* g = qobject_cast<const QProgressBar*>(w)) return g->format();
  return QStringLiteral("<unknown kind>");
}

// The results box's lines up to the summary (the run's own lines), and the
// summary's check line.
QStringList runLines(const QStringList& lines) {
  const qsizetype summary = lines.indexOf(QStringLiteral("Summary"));
  return summary < 1 ? lines : lines.mid(0, summary - 1);
}

// The summary's check line, with the lines it was broken into joined again
// (each goes on indented to the value's column).
QString verifyLine(const QStringList& lines) {
  const QString indent(27, QLatin1Char(' '));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (!lines[i].startsWith(QStringLiteral("  Check:"))) continue;
    QString line = lines[i].mid(8).trimmed();
    while (i + 1 < lines.size() && lines[i + 1].startsWith(indent)) {
      line += QLatin1Char(' ') + lines[++i].trimmed();
    }
    return line;
  }
  return QString();
}

}  // namespace

class DialogTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();

  void initialControls_data();
  void initialControls();
  void controlsInTabOrder();
  void mnemonicsReachEveryControl();
  void layoutKeepsPlacesWhenResized_data();
  void layoutKeepsPlacesWhenResized();
  void listEntriesAndValues_data();
  void listEntriesAndValues();
  void convertEnabledWhileTyping_data();
  void convertEnabledWhileTyping();

  void convertsToFinishedAndChecks_data();
  void convertsToFinishedAndChecks();
  void failedCheckShowsErrorNamingFile();
  void closeRequestsDuringARun_data();
  void closeRequestsDuringARun();
  void escapeClosesWhenNothingRuns();
  void stoppedOnErrorsEndsLikeFinished_data();
  void stoppedOnErrorsEndsLikeFinished();
  void refusedStartLeavesDialogReady_data();
  void refusedStartLeavesDialogReady();

  void unknownMachineZoneShowsUtc();
  void commandLinePrefillsAndRenders_data();
  void commandLinePrefillsAndRenders();
  void aboutBox_data();
  void aboutBox();
  void focusIsMarkedOnEveryControl();

 private:
  // A dialog whose boxes the test answers; zone Europe/Berlin unless told.
  std::unique_ptr<MigrelDialog> makeDialog(migrel::DialogServices services = {});
  QTimer* refreshTimer(MigrelDialog& dialog) const;
  void expectReady(MigrelDialog& dialog) const;

  migrel::test::TempDir dir_;
  fs::path small_;
  fs::path large_;
  ScriptedBoxes boxes_;
};

// Qt Test calls this once before the first test, so the cost of generating 123,000 messages is not
// paid again for each row.
void DialogTest::initTestCase() {
  small_ = dir_ / "small";
  large_ = dir_ / "large";
  migrel::test::generateStorage(small_, kSmallMessages, 3);
  migrel::test::generateStorage(large_, kLargeMessages, 2);
}

// Fills in the services a test has left empty and keeps those it brought along. The boxes are the
// exception: they are replaced in any case, so that the test answers them instead of a user.
std::unique_ptr<MigrelDialog> DialogTest::makeDialog(migrel::DialogServices services) {
  // Reset here, so settings such as boxes_.answer have to be made after this call; made earlier,
  // they would be lost.
  boxes_ = ScriptedBoxes();
  services.boxes = &boxes_;
  if (!services.locateZone)
    services.locateZone = [] { return migrel::findTimeZone("Europe/Berlin"); };
  if (!services.pickFolder)
    services.pickFolder = [](QWidget*, const QString&) { return QString(); };
  return std::make_unique<MigrelDialog>(std::move(services));
}

// Finds the timer by its object name. The callers use the pointer without a null check, so the
// name here must match the one the dialog gives.
QTimer* DialogTest::refreshTimer(MigrelDialog& dialog) const {
  return dialog.findChild<QTimer*>(QStringLiteral("refreshTimer"));
}

void DialogTest::expectReady(MigrelDialog& dialog) const {
  const migrel::DialogControls& c = dialog.controls();
  QCOMPARE(c.convert->text(), QStringLiteral("&Convert"));
  QVERIFY(c.convert->isEnabled());
  for (QWidget* input :
       {static_cast<QWidget*>(c.source), static_cast<QWidget*>(c.destination),
        static_cast<QWidget*>(c.hoursPerFile), static_cast<QWidget*>(c.facility)}) {
    QVERIFY2(input->isEnabled(), qPrintable(input->objectName()));
  }
  QVERIFY(!refreshTimer(dialog)->isActive());
  QCOMPARE(dialog.job().state(), ConversionState::Idle);
}

void DialogTest::initialControls_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("enabled");
  // Row names are the object names.
  QTest::newRow("convertButton") << "QPushButton"
                                 << "&Convert" << true;
  QTest::newRow("sourceLabel") << "QLabel"
                               << "[&SOURCE] Syslog storage folder (Tarvelle v5.x):" << true;
  QTest::newRow("sourceFolder") << "migrel::FolderEdit"
                                << "/var/lib/Tarvelle/Storage" << true;
  QTest::newRow("destinationLabel")
      << "QLabel"
      << "[&DESTINATION] Syslog storage folder (Tarvelle v6.2):" << true;
  QTest::newRow("destinationFolder") << "migrel::FolderEdit"
                                     << "/var/lib/SyslogStorage" << true;
  QTest::newRow("zoneLabel") << "QLabel"
                             << "Storage time &zone:" << true;
  QTest::newRow("zoneBox") << "QLineEdit"
                           << "Europe/Berlin" << true;
  QTest::newRow("hoursPerFileLabel") << "QLabel"
                                     << "&Hours per file:" << true;
  QTest::newRow("hoursPerFileList") << "QComboBox"
                                    << "24" << true;
  QTest::newRow("resultsBox") << "QPlainTextEdit"
                              << "" << true;
  QTest::newRow("resultsLabel") << "QLabel"
                                << "&Results:" << true;
  QTest::newRow("facilityLabel") << "QLabel"
                                 << "Default &facility:" << true;
  QTest::newRow("facilityList") << "QComboBox"
                                << "(16) local0" << true;
  QTest::newRow("progressBar") << "QProgressBar"
                               << "" << true;
  QTest::newRow("zoneHint") << "QLabel"
                            << "" << true;
}

void DialogTest::initialControls() {
  QFETCH(QString, kind);
  QFETCH(QString, text);
  QFETCH(bool, enabled);
  auto dialog = makeDialog();
  // The control is looked up by the row's name, so renaming an object in the dialog fails here, at
  // the null check, before anything is dereferenced.
  auto* control = dialog->findChild<QWidget*>(QString::fromUtf8(QTest::currentDataTag()));
  QVERIFY(control != nullptr);
  // className() names the object's own class, namespace included, so a base class in the table
  // would not match.
  QCOMPARE(QString::fromUtf8(control->metaObject()->className()), kind);
  QCOMPARE(controlText(control), text);
  QCOMPARE(control->isEnabled(), enabled);
  QVERIFY(boxes_.warnings.empty() && boxes_.errors.empty());
}

void DialogTest::controlsInTabOrder() {
  auto dialog = makeDialog();
  QCOMPARE(dialog->windowTitle(), QStringLiteral("Migrel for Tarvelle (5.x -> 6.2)"));
  QVERIFY(!dialog->windowIcon().isNull());
  QVERIFY(dialog->windowFlags() & Qt::WindowMinimizeButtonHint);
  QStringList order;
  for (QObject* child : dialog->children()) {
    if (child->isWidgetType() && !child->objectName().isEmpty()) order << child->objectName();
  }
  QCOMPARE(order, (QStringList{"sourceLabel", "sourceFolder", "destinationLabel",
                               "destinationFolder", "zoneLabel", "zoneBox", "hoursPerFileLabel",
                               "hoursPerFileList", "facilityLabel", "facilityList", "zoneHint",
                               "convertButton", "resultsLabel", "resultsBox", "progressBar"}));

  const migrel::DialogControls& c = dialog->controls();
  QVERIFY(c.convert->isDefault());
  // The zone is chosen by typing, with the database's names completed.
  QVERIFY(!c.zone->isReadOnly());
  QVERIFY(c.zone->completer() != nullptr);
  QVERIFY(c.zone->completer()->model()->rowCount() > 300);
  QCOMPARE(c.zone->completer()->caseSensitivity(), Qt::CaseInsensitive);
  QStringList completions;
  for (int row = 0; row < c.zone->completer()->model()->rowCount(); ++row) {
    completions << c.zone->completer()->model()->index(row, 0).data().toString();
  }
  for (const char* name : {"Europe/Amsterdam", "Europe/Oslo", "Atlantic/Reykjavik"}) {
    QVERIFY2(completions.contains(QString::fromUtf8(name)), name);
  }
  QVERIFY(c.zoneHint->isHidden());
  QVERIFY(c.results->isReadOnly());
  QCOMPARE(c.results->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  // Tab order is the order seen: the folders, zone, hours, facility,
  // Convert, results, and round again.
  QWidget* w = c.source->lineEdit();
  QStringList tabs;
  for (int i = 0; i < 10; ++i, w = w->nextInFocusChain()) {
    while (w->focusPolicy() == Qt::NoFocus) w = w->nextInFocusChain();
    tabs << (w->parentWidget() == dialog.get()
                 ? w->objectName()
                 : w->parentWidget()->objectName() + "/" + w->metaObject()->className());
  }
  QCOMPARE(tabs, (QStringList{"sourceFolder/QLineEdit", "sourceFolder/QToolButton",
                              "destinationFolder/QLineEdit", "destinationFolder/QToolButton",
                              "zoneBox", "hoursPerFileList", "facilityList", "convertButton",
                              "resultsBox", "sourceFolder/QLineEdit"}));
}

// Alt and the underlined letter of a label or button reach its control:
// a label's the control it names, a button's its click.
void DialogTest::mnemonicsReachEveryControl() {
  int picked = 0;
  migrel::DialogServices services;
  services.pickFolder = [&picked](QWidget*, const QString&) {
    ++picked;
    return QString();
  };
  auto dialog = makeDialog(std::move(services));
  dialog->show();
  dialog->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
  const migrel::DialogControls& c = dialog->controls();
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(c.convert));  // Enter converts
  const std::pair<Qt::Key, QWidget*> labels[] = {
      {Qt::Key_S, c.source->lineEdit()},
      {Qt::Key_D, c.destination->lineEdit()},
      {Qt::Key_Z, c.zone},
      {Qt::Key_H, c.hoursPerFile},
      {Qt::Key_F, c.facility},
      {Qt::Key_R, c.results},
  };
  for (const auto& [key, control] : labels) {
    QTest::keyClick(dialog.get(), key, Qt::AltModifier);
    QTRY_VERIFY2(control->hasFocus(), qPrintable(QKeySequence(key).toString()));
  }
  QTest::keyClick(dialog.get(), Qt::Key_B, Qt::AltModifier);
  QTRY_COMPARE(picked, 1);
  QTest::keyClick(dialog.get(), Qt::Key_W, Qt::AltModifier);
  QTRY_COMPARE(picked, 2);
  QCOMPARE(c.source->browseButton()->text(), QStringLiteral("&Browse..."));
  QCOMPARE(c.destination->browseButton()->text(), QStringLiteral("Bro&wse..."));
  QCOMPARE(c.convert->shortcut(), QKeySequence(QKeySequence::mnemonic(QStringLiteral("&Convert"))));
}

void DialogTest::layoutKeepsPlacesWhenResized_data() {
  QTest::addColumn<double>("widthFactor");
  QTest::addColumn<double>("heightFactor");
  QTest::newRow("as opened") << 1.0 << 1.0;
  QTest::newRow("larger") << 1.8 << 1.6;
  QTest::newRow("smallest") << 0.1 << 0.1;
}

void DialogTest::layoutKeepsPlacesWhenResized() {
  QFETCH(double, widthFactor);
  QFETCH(double, heightFactor);
  auto dialog = makeDialog();
  dialog->show();
  QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
  const migrel::DialogControls& c = dialog->controls();
  const int resultsHeight = c.results->height();
  auto top = [&](QWidget* w) { return w->mapTo(dialog.get(), QPoint(0, 0)).y(); };
  auto left = [&](QWidget* w) { return w->mapTo(dialog.get(), QPoint(0, 0)).x(); };
  dialog->resize(dialog->width() * widthFactor, dialog->height() * heightFactor);
  // The window system's resize and the layouts' requests arrive as events:
  // deliver them and have every layout place its controls now, rather than
  // waiting a fixed time, which a loaded machine may exceed.
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  dialog->layout()->activate();
  QCOMPARE(dialog->size(), dialog->size().expandedTo(dialog->minimumSizeHint()));

  // Top to bottom: the folders, the settings row, Convert, results, progress.
  QVERIFY(top(c.source) < top(c.destination));
  QVERIFY(top(c.destination) < top(c.zone));
  QCOMPARE(top(c.zone), top(c.hoursPerFile));
  QCOMPARE(top(c.zone), top(c.facility));
  QVERIFY(top(c.zone) < top(c.convert));
  QVERIFY(top(c.convert) < top(c.results));
  QVERIFY(top(c.results) + c.results->height() <= top(c.progress));
  QVERIFY(left(c.zone) + c.zone->width() <= left(c.hoursPerFile));
  QVERIFY(left(c.hoursPerFile) + c.hoursPerFile->width() <= left(c.facility));
  // Full-width controls follow the window's width; the results box takes the height.
  QCOMPARE(c.source->width(), c.convert->width());
  QCOMPARE(c.results->width(), c.convert->width());
  QVERIFY(left(c.facility) + c.facility->width() == left(c.convert) + c.convert->width());
  if (heightFactor > 1) QVERIFY(c.results->height() > resultsHeight);
  for (QWidget* w : {static_cast<QWidget*>(c.convert), static_cast<QWidget*>(c.results),
                     static_cast<QWidget*>(c.progress)}) {
    QVERIFY(top(w) + w->height() <= dialog->height());
  }
}

void DialogTest::listEntriesAndValues_data() {
  QTest::addColumn<QString>("list");
  QTest::addColumn<QStringList>("entries");
  QTest::addColumn<QList<int>>("values");
  QTest::addColumn<int>("selected");
  QTest::newRow("hours per file") << "hoursPerFileList"
                                  << QStringList{"24", "12", "8", "6", "4", "3", "2", "1"}
                                  << QList<int>{24, 12, 8, 6, 4, 3, 2, 1} << 0;
  QStringList facilities;
  QList<int> codes;
  const char* names[24] = {"kernel",
                           "user-level",
                           "mail system",
                           "system daemons",
                           "security/authorization",
                           "syslogd",
                           "line printer subsystem",
                           "network news subsystem",
                           "UUCP subsystem",
                           "clock daemon",
                           "security/authorization",
                           "FTP daemon",
                           "NTP subsystem",
                           "log audit",
                           "log alert",
                           "clock daemon",
                           "local0",
                           "local1",
                           "local2",
                           "local3",
                           "local4",
                           "local5",
                           "local6",
                           "local7"};
  for (int code = 0; code < 24; ++code) {
    facilities << QStringLiteral("(%1) %2").arg(code).arg(QString::fromUtf8(names[code]));
    codes << code;
  }
  QTest::newRow("default facility") << "facilityList" << facilities << codes << 16;
}

void DialogTest::listEntriesAndValues() {
  QFETCH(QString, list);
  QFETCH(QStringList, entries);
  QFETCH(QList<int>, values);
  QFETCH(int, selected);
  auto dialog = makeDialog();
  auto* box = dialog->findChild<QComboBox*>(list);
  QVERIFY(box != nullptr);
  QStringList shown;
  QList<int> data;
  for (int i = 0; i < box->count(); ++i) {
    shown << box->itemText(i);
    data << box->itemData(i).toInt();
  }
  QCOMPARE(shown, entries);
  QCOMPARE(data, values);
  QCOMPARE(box->currentIndex(), selected);
  QVERIFY(!box->isEditable());
  // Wide enough for its longest entry, in the box itself.
  dialog->show();
  QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
  int longest = 0;
  for (const QString& entry : entries)
    longest = std::max(longest, box->fontMetrics().horizontalAdvance(entry));
  QVERIFY2(box->width() >= longest,
           qPrintable(QStringLiteral("%1 < %2").arg(box->width()).arg(longest)));
}

void DialogTest::convertEnabledWhileTyping_data() {
  QTest::addColumn<QString>("dataFolder");
  QTest::addColumn<QString>("source");
  QTest::addColumn<QString>("destination");
  QTest::addColumn<bool>("enabledBefore");
  QTest::addColumn<QString>("typeInto");  // one character goes into this edit
  QTest::newRow("destination deleted") << "/var/lib"
                                       << "-"
                                       << "" << false << "destinationFolder";
  QTest::newRow("source deleted") << "/var/lib"
                                  << ""
                                  << "-" << false << "sourceFolder";
  // One character is not enough here: after it the other edit is still empty and Convert stays
  // disabled, until the test fills that one as well.
  QTest::newRow("both deleted, one typed") << "/var/lib"
                                           << ""
                                           << "" << false << "sourceFolder";
  QTest::newRow("no data folder") << ""
                                  << ""
                                  << "/x" << false << "sourceFolder";
  QTest::newRow("both given") << "/var/lib"
                              << "/a"
                              << "/b" << true << "sourceFolder";
}

void DialogTest::convertEnabledWhileTyping() {
  QFETCH(QString, dataFolder);
  QFETCH(QString, source);
  QFETCH(QString, destination);
  QFETCH(bool, enabledBefore);
  QFETCH(QString, typeInto);
  migrel::DialogServices services;
  services.dataFolder = dataFolder.toStdString();
  auto dialog = makeDialog(std::move(services));
  const migrel::DialogControls& c = dialog->controls();
  if (dataFolder.isEmpty()) {
    QCOMPARE(c.source->text(), QString());
    QCOMPARE(c.destination->text(), QString());
    QVERIFY(!c.convert->isEnabled());
  }
  // "-" keeps the default text.
  if (source != "-") c.source->lineEdit()->setText(source);
  if (destination != "-") c.destination->lineEdit()->setText(destination);
  QCOMPARE(c.convert->isEnabled(), enabledBefore);

  auto* edit = dialog->findChild<migrel::FolderEdit*>(typeInto);
  QTest::keyClicks(edit->lineEdit(), QStringLiteral("x"));
  // The expectation is computed from the edits themselves, so one rule covers all rows: Convert is
  // enabled exactly when both hold text.
  const bool bothFilled = !c.source->text().isEmpty() && !c.destination->text().isEmpty();
  QCOMPARE(c.convert->isEnabled(), bothFilled);
  for (migrel::FolderEdit* other : {c.source, c.destination}) {
    if (other->text().isEmpty()) QTest::keyClicks(other->lineEdit(), QStringLiteral("y"));
  }
  QVERIFY(c.convert->isEnabled());
  // Backspace and clear() together bring each row to an empty edit: a lone x is gone after the
  // first, while /ax goes to /a and then to nothing. One empty edit must disable Convert.
  QTest::keyClick(edit->lineEdit(), Qt::Key_Backspace);
  edit->lineEdit()->clear();
  QVERIFY(!c.convert->isEnabled());
}

void DialogTest::convertsToFinishedAndChecks_data() {
  QTest::addColumn<int>("hoursIndex");
  QTest::addColumn<int>("hours");
  QTest::newRow("24 hours per file") << 0 << 24;
  QTest::newRow("1 hour per file") << 7 << 1;
}

void DialogTest::convertsToFinishedAndChecks() {
  QFETCH(int, hoursIndex);
  QFETCH(int, hours);
  migrel::test::TempDir out;
  auto dialog = makeDialog();
  const migrel::DialogControls& c = dialog->controls();
  dialog->setFolders(QString::fromStdString(small_.string()),
                     QString::fromStdString((out / "storage").string()));
  c.hoursPerFile->setCurrentIndex(hoursIndex);
  QCOMPARE(c.hoursPerFile->currentText(), QString::number(hours));
  dialog->show();
  QSignalSpy ended(dialog.get(), &MigrelDialog::runEnded);

  QTest::mouseClick(c.convert, Qt::LeftButton);
  QCOMPARE(dialog->state(), migrel::DialogState::Starting);  // the start runs off this thread
  QCOMPARE(c.convert->text(), QStringLiteral("&Cancel Conversion"));
  QCOMPARE(refreshTimer(*dialog)->interval(), 250);
  QVERIFY(refreshTimer(*dialog)->isActive());
  for (QWidget* input :
       {static_cast<QWidget*>(c.source), static_cast<QWidget*>(c.destination),
        static_cast<QWidget*>(c.hoursPerFile), static_cast<QWidget*>(c.facility)}) {
    QVERIFY(!input->isEnabled());
  }
  QVERIFY(ended.wait(kRunTimeoutMs));

  // Finished, and ready for another conversion.
  QCOMPARE(dialog->state(), migrel::DialogState::Finished);
  QCOMPARE(c.convert->text(), QStringLiteral("&Convert"));
  QVERIFY(c.convert->isEnabled());
  for (QWidget* input : {static_cast<QWidget*>(c.source), static_cast<QWidget*>(c.destination),
                         static_cast<QWidget*>(c.zone), static_cast<QWidget*>(c.hoursPerFile),
                         static_cast<QWidget*>(c.facility)}) {
    QVERIFY(input->isEnabled());
  }
  QVERIFY(!refreshTimer(*dialog)->isActive());
  QVERIFY2(boxes_.errors.empty(), boxes_.errors.empty() ? "" : qPrintable(boxes_.errors[0].second));
  const QStringList all = linesOf(c.results->toPlainText());
  const QStringList lines = runLines(all);
  QVERIFY(lines.size() >= 3);
  QCOMPARE(lines.front(), QStringLiteral("12 syslog originators have been converted."));
  // Every count with thousands separators, and the count line once.
  QCOMPARE(lines[lines.size() - 2], QStringLiteral("3,000 syslog messages have been converted."));
  QCOMPARE(lines.count(QStringLiteral("3,000 syslog messages have been converted.")), 1);
  QCOMPARE(lines.back(), QStringLiteral("Finished."));
  // The command line's summary follows, with the check last.
  QVERIFY(all.contains(QStringLiteral("  Messages converted:      3,000")));
  QVERIFY(all.contains(QStringLiteral("  Storage time zone:       Europe/Berlin")));
  QVERIFY2(verifyLine(all).startsWith(QStringLiteral("passed: 3,000 messages in ")),
           qPrintable(all.back()));
  QVERIFY(all.back().startsWith(QStringLiteral("  ")));
  // The summary keeps its values in one column: no line is wider than the
  // box holds at the dialog's first size, and each one broken goes on at
  // its value's column.
  const int columns = c.resultsColumns;
  QVERIFY(columns > 40);
  const qsizetype summary = all.indexOf(QStringLiteral("Summary"));
  for (qsizetype i = summary + 1; i < all.size(); ++i) {
    QVERIFY2(all[i].size() <= columns, qPrintable(all[i]));
    QVERIFY2(all[i].startsWith(QStringLiteral("  ")) && all[i].size() > 27 &&
                 (all[i][2] != QLatin1Char(' ') || all[i].indexOf(QRegularExpression("\\S")) == 27),
             qPrintable(all[i]));
  }
  QVERIFY(QFontInfo(c.results->font()).fixedPitch());
  QCOMPARE(c.results->verticalScrollBar()->value(), c.results->verticalScrollBar()->maximum());
  QCOMPARE(c.progress->value(), c.progress->maximum());
  QVERIFY2(c.progress->format().startsWith(QStringLiteral("3,000 messages, ")),
           qPrintable(c.progress->format()));
  QVERIFY2(c.progress->format().endsWith(QStringLiteral("; 3,000 converted, 0 not converted")),
           qPrintable(c.progress->format()));

  // Every day folder records the hours per file, and the files begin on
  // period boundaries; one-hour files begin at other hours than midnight.
  int files = 0;
  bool offMidnight = false;
  for (const fs::path& file : migrel::listDataFiles(out / "storage")) {
    ++files;
    const std::string name = file.stem().string();  // YYYY-MM-DD-HH
    const int hour = std::stoi(name.substr(11, 2));
    QCOMPARE(hour % hours, 0);
    offMidnight = offMidnight || hour != 0;
    std::ifstream hpf(file.parent_path() / "hpf");
    int recorded = 0;
    hpf >> recorded;
    QCOMPARE(recorded, hours);
  }
  QVERIFY(files > 0);
  QCOMPARE(offMidnight, hours == 1);
  dialog->close();
  QVERIFY(!dialog->isVisible());
}

void DialogTest::failedCheckShowsErrorNamingFile() {
  migrel::test::TempDir out;
  migrel::DialogServices services;
  services.verifyRun = [](const fs::path& destination, const migrel::ConversionJob&,
                          const migrel::VerifyProgress&) {
    migrel::RunVerifyOutcome outcome;
    outcome.problems = {(destination / "2024-03-30" / "2024-03-30-00.zrd").string() +
                        ": 7 rows, but 8 were written"};
    outcome.line = "FAILED: 1 problem(s), see above";
    return outcome;
  };
  auto dialog = makeDialog(std::move(services));
  const migrel::DialogControls& c = dialog->controls();
  dialog->setFolders(QString::fromStdString(small_.string()),
                     QString::fromStdString((out / "storage").string()));
  QSignalSpy ended(dialog.get(), &MigrelDialog::runEnded);
  c.convert->click();
  QVERIFY(ended.wait(kRunTimeoutMs));

  QCOMPARE(boxes_.errors.size(), std::size_t{1});
  QCOMPARE(boxes_.errors[0].first, QStringLiteral("Destination Check"));
  QVERIFY2(boxes_.errors[0].second.contains(QStringLiteral("2024-03-30-00.zrd: 7 rows")),
           qPrintable(boxes_.errors[0].second));
  const QStringList all = linesOf(c.results->toPlainText());
  const QStringList lines = runLines(all);
  QCOMPARE(lines[lines.size() - 2], QStringLiteral("Finished."));
  QVERIFY(lines.back().startsWith(QStringLiteral("Destination check: ")));
  QCOMPARE(verifyLine(all), QStringLiteral("FAILED: 1 problem(s), see above"));
  QCOMPARE(dialog->state(), migrel::DialogState::Finished);
}

void DialogTest::closeRequestsDuringARun_data() {
  QTest::addColumn<bool>("escape");
  // Escape is a close request like the close box: no conversion runs on
  // without a window.
  QTest::newRow("close box") << false;
  QTest::newRow("Escape") << true;
}

void DialogTest::closeRequestsDuringARun() {
  QFETCH(bool, escape);
  migrel::test::TempDir out;
  const fs::path destination = out / "storage";
  auto dialog = makeDialog();
  const migrel::DialogControls& c = dialog->controls();
  dialog->setFolders(QString::fromStdString(large_.string()),
                     QString::fromStdString(destination.string()));
  dialog->show();
  QSignalSpy ended(dialog.get(), &MigrelDialog::runEnded);
  const auto requestClose = [&] {
    if (escape) {
      QTest::keyClick(dialog.get(), Qt::Key_Escape);
      return !dialog->isVisible();
    }
    return dialog->close();
  };
  c.convert->click();
  QTRY_COMPARE_WITH_TIMEOUT(dialog->state(), migrel::DialogState::Running, kRunTimeoutMs);

  // The first request cancels; the dialog stays and says so.
  QVERIFY(!requestClose());
  QVERIFY(dialog->isVisible());
  QCOMPARE(dialog->state(), migrel::DialogState::Canceling);
  QCOMPARE(c.convert->text(), QStringLiteral("Canceled"));
  QVERIFY(!c.convert->isEnabled());
  QCOMPARE(dialog->job().state(), ConversionState::Canceled);
  QVERIFY2(c.progress->format().startsWith(QStringLiteral("Canceling: ")),
           qPrintable(c.progress->format()));

  // The second closes the window once the worker has ended, without
  // blocking the window meanwhile.
  QVERIFY(!requestClose());
  QVERIFY(dialog->isVisible());
  QVERIFY(ended.wait(kRunTimeoutMs));
  QTRY_VERIFY(!dialog->isVisible());
  QCOMPARE(dialog->result(), int(QDialog::Rejected));
  QCOMPARE(dialog->state(), migrel::DialogState::Canceled);
  const QStringList all = linesOf(c.results->toPlainText());
  const QStringList lines = runLines(all);
  // The cancel took effect in the batch under way, not at its end.
  const qint64 written = dialog->job().tally().messagesRead.load();
  QVERIFY(written < kLargeMessages);
  QCOMPARE(lines[lines.size() - 2],
           QStringLiteral("%1 syslog messages have been converted.")
               .arg(QString::fromStdString(migrel::withThousands(written))));
  QCOMPARE(lines.back(), QStringLiteral("Canceled."));
  // What the destination holds is read back and told.
  QVERIFY2(verifyLine(all).startsWith(QStringLiteral(
               "incomplete: canceled before the end of the source; what was written passed: ")),
           qPrintable(verifyLine(all)));
  QVERIFY2(
      verifyLine(all).contains(QStringLiteral("%1 messages")
                                   .arg(QString::fromStdString(migrel::withThousands(written)))),
      qPrintable(verifyLine(all)));
  QVERIFY(boxes_.errors.empty());
  // Before it closed, the dialog said the destination is incomplete.
  const QString incomplete = QStringLiteral(
                                 "The destination storage is incomplete: it holds %1 of the "
                                 "120,000 messages of the source storage.")
                                 .arg(QString::fromStdString(migrel::withThousands(written)));
  QCOMPARE(boxes_.notices.size(), std::size_t{1});
  QCOMPARE(boxes_.notices[0].first, QStringLiteral("Destination Storage Incomplete"));
  QVERIFY2(boxes_.notices[0].second.startsWith(incomplete), qPrintable(boxes_.notices[0].second));
  QCOMPARE(all.back(), incomplete);
  const migrel::DestinationVerification check = migrel::verifyDestination(destination);
  QVERIFY(check.problems.empty());
  QCOMPARE(check.content.count, static_cast<std::uint64_t>(written));
}

void DialogTest::escapeClosesWhenNothingRuns() {
  auto dialog = makeDialog();
  dialog->show();
  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  QVERIFY(!dialog->isVisible());
  QCOMPARE(dialog->result(), int(QDialog::Rejected));
}

void DialogTest::stoppedOnErrorsEndsLikeFinished_data() {
  QTest::addColumn<bool>("large");
  QTest::addColumn<int>("messages");
  // The worker stops counting at the error that stopped it, in a full batch
  // as in the last, short one.
  QTest::newRow("stopped after a full batch") << true << kLargeMessages;
  QTest::newRow("stopped in the last batch") << false << kSmallMessages;
}

void DialogTest::stoppedOnErrorsEndsLikeFinished() {
  QFETCH(bool, large);
  QFETCH(int, messages);
  // Without its sources every message of the storage has an unknown
  // originator: the first batch reports more errors than allowed.
  migrel::test::TempDir copy;
  const fs::path source = copy / "legacy";
  fs::copy(large ? large_ : small_, source);
  migrel::legacy_test::RawDb(source / "common.bank", false).Exec("DELETE FROM Sources");
  migrel::test::TempDir out;
  auto dialog = makeDialog();
  const migrel::DialogControls& c = dialog->controls();
  dialog->setFolders(QString::fromStdString(source.string()),
                     QString::fromStdString((out / "storage").string()));
  QSignalSpy ended(dialog.get(), &MigrelDialog::runEnded);
  c.convert->click();
  QVERIFY(ended.wait(kRunTimeoutMs));

  QCOMPARE(dialog->job().state(), ConversionState::StoppedOnErrors);
  QCOMPARE(dialog->state(), migrel::DialogState::Stopped);
  QCOMPARE(c.convert->text(), QStringLiteral("&Convert"));
  QVERIFY(c.convert->isEnabled());
  QVERIFY(!refreshTimer(*dialog)->isActive());
  const QStringList all = linesOf(c.results->toPlainText());
  const QStringList lines = runLines(all);
  QCOMPARE(lines.front(), QStringLiteral("0 syslog originators have been converted."));
  QCOMPARE(lines.count(QStringLiteral("Unknown syslog originator in the source storage.")), 1001);
  QVERIFY(!lines.contains(QStringLiteral("Finished.")));
  // What was written is checked and complete as far as it goes; the
  // storage is incomplete because the run stopped.
  QVERIFY2(boxes_.errors.empty(), boxes_.errors.empty() ? "" : qPrintable(boxes_.errors[0].second));
  QVERIFY2(verifyLine(all).startsWith(
               QStringLiteral("incomplete: the run stopped after more than 1,000 errors, before "
                              "the end of the source; what was written passed: ")),
           qPrintable(verifyLine(all)));
  QVERIFY2(verifyLine(all).contains(QStringLiteral("passed: 0 messages")),
           qPrintable(verifyLine(all)));
  // The bar stops where the run did.
  QVERIFY(c.progress->value() < c.progress->maximum());
  QCOMPARE(lines[lines.size() - 1],
           QStringLiteral("Stopped after more than 1,000 errors: %1 messages of the source "
                          "storage were not read.")
               .arg(QString::fromStdString(migrel::withThousands(messages - 1001))));
  QVERIFY2(lines[lines.size() - 2].startsWith(
               QStringLiteral("1,001 messages were not converted: their source Ids ")),
           qPrintable(lines[lines.size() - 2]));
  QCOMPARE(lines[lines.size() - 3], QStringLiteral("1,001 syslog messages have been converted."));
  // Converted and not converted, each on its own.
  QVERIFY2(c.progress->format().endsWith(QStringLiteral("; 0 converted, 1,001 not converted")),
           qPrintable(c.progress->format()));
}

void DialogTest::refusedStartLeavesDialogReady_data() {
  QTest::addColumn<bool>("sourceExists");
  QTest::addColumn<bool>("destinationExists");
  QTest::addColumn<bool>("personalFile");
  QTest::addColumn<QString>("question");
  QTest::addColumn<bool>("cancelIsDefault");
  QTest::addColumn<QString>("okText");
  QTest::addColumn<QString>("errorCaption");
  QTest::addColumn<QString>("errorText");
  QTest::addColumn<QString>("errorDetail");
  // The fixed warning, and beneath it what emptying would delete.
  QTest::newRow("warning declined")
      << true << true << false
      << "WARNING: All files that are currently in the destination folder will be deleted.\n"
         "2 entries (5 bytes) will be deleted."
      << false << "OK"
      << ""
      << ""
      << "";
  // A file of the user's own is named, and Cancel is the default answer.
  QTest::newRow("foreign entries declined")
      << true << true << true
      << "The destination storage folder holds 1 entry that is not part of a storage:\n"
         "  keep.txt\nThe conversion deletes everything in the folder (9 bytes), folders with "
         "what they hold.\n\nDelete this entry and convert?"
      << true << "&Delete"
      << ""
      << ""
      << "";
  QTest::newRow("missing source") << false << false << false << "" << false << ""
                                  << "Opening Source Storage Folder"
                                  << "Failed to open the syslog storage folder."
                                  << "The source storage folder does not exist: ";
}

void DialogTest::refusedStartLeavesDialogReady() {
  QFETCH(bool, sourceExists);
  QFETCH(bool, destinationExists);
  QFETCH(bool, personalFile);
  QFETCH(QString, question);
  QFETCH(bool, cancelIsDefault);
  QFETCH(QString, okText);
  QFETCH(QString, errorCaption);
  QFETCH(QString, errorText);
  QFETCH(QString, errorDetail);
  migrel::test::TempDir out;
  const fs::path source = sourceExists ? small_ : out / "missing";
  const fs::path destination = out / "storage";
  if (destinationExists) {
    fs::create_directories(destination / "2020-01-01");
    std::ofstream(destination / "storage.index") << "index";
  }
  if (personalFile) std::ofstream(destination / "keep.txt") << "keep";
  const auto sourceBefore = sourceExists ? migrel::legacy_test::SnapshotFiles(source)
                                         : std::map<std::string, std::string>{};
  auto dialog = makeDialog();
  boxes_.answer = false;
  const migrel::DialogControls& c = dialog->controls();
  dialog->setFolders(QString::fromStdString(source.string()),
                     QString::fromStdString(destination.string()));
  QSignalSpy ended(dialog.get(), &MigrelDialog::runEnded);
  c.convert->click();
  QVERIFY(ended.wait(kRunTimeoutMs));

  QCOMPARE(boxes_.warnings.size(), std::size_t(question.isEmpty() ? 0 : 1));
  if (!question.isEmpty()) {
    QCOMPARE(boxes_.warnings[0].first, QStringLiteral("Destination Storage Folder"));
    QCOMPARE(boxes_.warnings[0].second, question);
    QCOMPARE(boxes_.cancelDefaults[0], cancelIsDefault);
    QCOMPARE(boxes_.okTexts[0], okText);
  }
  QCOMPARE(boxes_.errors.size(), std::size_t(errorCaption.isEmpty() ? 0 : 1));
  if (!errorCaption.isEmpty()) {
    QCOMPARE(boxes_.errors[0].first, errorCaption);
    // The fixed line first; beneath it the file and the cause.
    QCOMPARE(boxes_.errors[0].second.section(QLatin1Char('\n'), 0, 0), errorText);
    QCOMPARE(boxes_.errors[0].second.section(QLatin1Char('\n'), 1),
             errorDetail + QString::fromStdString(source.string()));
  }
  expectReady(*dialog);
  // The results say why nothing was converted, and the bar is not busy.
  const QStringList said = linesOf(c.results->toPlainText());
  QVERIFY(!said.isEmpty());
  QCOMPARE(said.front(), QStringLiteral("The conversion did not start."));
  if (errorCaption.isEmpty()) {
    QCOMPARE(said.mid(1), QStringList{QStringLiteral(
                              "Cancel was chosen in \"Destination Storage Folder\"; nothing was "
                              "changed.")});
  } else {
    QCOMPARE(said[1], errorCaption + QStringLiteral(": ") + errorText);
  }
  QCOMPARE(c.progress->value(), 0);
  QCOMPARE(c.progress->format(), QString());
  QCOMPARE(c.source->text(), QString::fromStdString(source.string()));
  if (sourceExists) QVERIFY(migrel::legacy_test::SnapshotFiles(source) == sourceBefore);
  if (!sourceExists) QVERIFY(!fs::exists(source));  // a mistyped folder is not created
  if (destinationExists) {
    QVERIFY(fs::exists(destination / "storage.index"));
    QVERIFY(fs::exists(destination / "2020-01-01"));
  }
  if (personalFile) QVERIFY(fs::exists(destination / "keep.txt"));
}

// Takes the fallback through the whole dialog: the zone edit shows the replacement, one box
// reports it, and the user can still convert.
void DialogTest::unknownMachineZoneShowsUtc() {
  migrel::DialogServices services;
  services.locateZone = []() -> const date::time_zone* {
    throw std::runtime_error("Mars/Olympus_Mons not found in timezone database");
  };
  auto dialog = makeDialog(std::move(services));
  QCOMPARE(dialog->controls().zone->text(), QStringLiteral("Etc/UTC"));
  QCOMPARE(boxes_.errors.size(), std::size_t{1});
  QCOMPARE(boxes_.errors[0].first, QStringLiteral("Storage Time Zone"));
  QVERIFY(dialog->controls().convert->isEnabled());
}

void DialogTest::commandLinePrefillsAndRenders_data() {
  QTest::addColumn<bool>("sourceExists");
  QTest::addColumn<int>("exitCode");
  QTest::addColumn<QString>("stderrHas");
  QTest::newRow("converted and rendered") << true << 0 << "";
  QTest::newRow("missing source")
      << false << 1 << "Opening Source Storage Folder: Failed to open the syslog storage folder.";
}

// migrel-gui --source --destination --screenshot: the folders given are the
// ones converted, and the picture is written only after a clean run.
void DialogTest::commandLinePrefillsAndRenders() {
  QFETCH(bool, sourceExists);
  QFETCH(int, exitCode);
  QFETCH(QString, stderrHas);
  migrel::test::TempDir out;
  const fs::path source = sourceExists ? small_ : out / "missing";
  const QString picture = QString::fromStdString((out / "dialog.png").string());
  QProcess gui;
  // Runs the real program in a process of its own, since its exit code and error output are part
  // of what is tested. The path of the binary comes from a macro.
  gui.start(QStringLiteral(MIGREL_GUI_BINARY),
            {"--source", QString::fromStdString(source.string()), "--destination",
             QString::fromStdString((out / "storage").string()), "--screenshot", picture});
  QVERIFY(gui.waitForFinished(kRunTimeoutMs));
  const QString errors = QString::fromUtf8(gui.readAllStandardError());
  QCOMPARE(gui.exitStatus(), QProcess::NormalExit);
  // QVERIFY2 is used for the exit code so that a mismatch prints what the program wrote to its
  // error output.
  QVERIFY2(gui.exitCode() == exitCode, qPrintable(errors));
  QVERIFY2(errors.contains(stderrHas), qPrintable(errors));
  // The image is null when the file is missing or unreadable, so the next check demands a picture
  // after success and none after a failure.
  const QImage image(picture);
  QCOMPARE(image.isNull(), exitCode != 0);
  if (exitCode == 0) {
    QVERIFY(image.width() > 300 && image.height() > 200);
    // The destination is read here, in the test's process, which proves that the folders from the
    // command line were the ones used.
    QCOMPARE(migrel::verifyDestination(out / "storage").content.count,
             std::uint64_t{kSmallMessages});
  }
}

void DialogTest::aboutBox_data() {
  QTest::addColumn<bool>("fromMenu");
  QTest::newRow("F1") << false;
  QTest::newRow("context menu") << true;
}

void DialogTest::aboutBox() {
  QFETCH(bool, fromMenu);
  auto dialog = makeDialog();
  dialog->show();
  dialog->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(dialog.get()));

  QString caption;
  QString text;
  QString details;
  bool answered = false;
  whenShown<migrel::AboutDialog>([&](migrel::AboutDialog* about) {
    caption = about->windowTitle();
    text = about->findChild<QLabel*>(QStringLiteral("versionLabel"))->text();
    details = about->findChild<QLabel*>(QStringLiteral("detailsLabel"))->text();
    auto* ok = about->findChild<QPushButton*>(QStringLiteral("okButton"));
    QVERIFY(ok->isDefault());
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    answered = true;
    ok->click();
  });
  if (fromMenu) {
    QStringList entries;
    whenShown<QMenu>([&](QMenu* menu) {
      for (QAction* action : menu->actions()) entries << action->text();
      menu->actions().front()->trigger();
      menu->close();
    });
    const QPoint at = dialog->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, dialog->mapToGlobal(at));
    QApplication::sendEvent(dialog.get(), &event);
    QCOMPARE(entries, QStringList{QStringLiteral("&About Migrel...")});
  } else {
    QTest::keyClick(dialog.get(), Qt::Key_F1);
  }
  QTRY_VERIFY(answered);
  QCOMPARE(caption, QStringLiteral("About Migrel"));
  QCOMPARE(text, QStringLiteral("Migrel, Version 1.0.1"));
  // The build date, then where the documentation and the licences are.
  const QStringList lines = details.split(QLatin1Char('\n'));
  QCOMPARE(lines.size(), 3);
  QVERIFY2(QRegularExpression(QStringLiteral("^Built on \\d{4}-\\d{2}-\\d{2}\\.$"))
               .match(lines[0])
               .hasMatch(),
           qPrintable(lines[0]));
  QVERIFY2(lines[1].startsWith(QStringLiteral("Documentation: man migrel")), qPrintable(lines[1]));
  QVERIFY2(lines[2].startsWith(QStringLiteral("Licences: ")) &&
               lines[2].contains(QStringLiteral("/usr/share/doc/")),
           qPrintable(lines[2]));
  QVERIFY(dialog->isVisible());
}

// Every control that takes the focus looks different with it: a user of the
// keyboard sees where the next key goes.
void DialogTest::focusIsMarkedOnEveryControl() {
  auto dialog = makeDialog();
  dialog->show();
  dialog->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
  const migrel::DialogControls& c = dialog->controls();
  // These are the nine places of the tab order checked in controlsInTabOrder(); a new control that
  // takes the focus belongs in both lists.
  const QList<QWidget*> focusable = {c.convert,
                                     c.source->lineEdit(),
                                     c.source->browseButton(),
                                     c.destination->lineEdit(),
                                     c.destination->browseButton(),
                                     c.zone,
                                     static_cast<QWidget*>(c.hoursPerFile),
                                     c.results,
                                     static_cast<QWidget*>(c.facility)};
  for (QWidget* control : focusable) {
    // The focus needs another place to go while the control is pictured without it. The facility
    // list serves for the others, and the hours list serves for the facility list.
    QWidget* other = control == c.facility ? c.hoursPerFile : c.facility;
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());
    const QImage without = control->grab().toImage();
    control->setFocus();
    QTRY_VERIFY(control->hasFocus());
    // grab() renders the control alone, so the mark has to lie within its own area to make the
    // pictures differ.
    const QImage with = control->grab().toImage();
    QVERIFY2(with != without,
             qPrintable(control->objectName() + "/" + control->metaObject()->className()));
  }
}

// Supplies main() with an application object and runs the slots of the class. The class is
// declared in this source file, so its moc output is included after it.
QTEST_MAIN(DialogTest)
#include "dialog_test.moc"
