// The main dialog driven like a user would: its controls, the enabling rule,
// real conversions of generated storages clicked through to their end, close
// requests, refused starts and the About box. Boxes are answered by the test.
#include <QComboBox>
#include <QContextMenuEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <memory>

#include "app/about_dialog.h"
#include "app/migrel_dialog.h"
#include "conversion/check/destination_check.h"
#include "dialog_test_util.h"
#include "legacy/legacy_fixture.h"
#include "model/time_zone.h"
#include "support/temp_dir.h"

using migrel::ConversionState;
using migrel::MigrelDialog;
using migrel_test::linesOf;
using migrel_test::ScriptedBoxes;
using migrel_test::whenShown;
namespace fs = std::filesystem;

Q_DECLARE_METATYPE(migrel::ConversionState)

namespace {

constexpr int kSmallMessages = 3000;    // one short batch
constexpr int kLargeMessages = 120000;  // a full batch first, so a cancel is seen
constexpr int kRunTimeoutMs = 120000;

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

}  // namespace

class DialogTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();

  void initialControls_data();
  void initialControls();
  void controlsInTabOrder();
  void layoutKeepsPlacesWhenResized_data();
  void layoutKeepsPlacesWhenResized();
  void listEntriesAndValues_data();
  void listEntriesAndValues();
  void convertEnabledWhileTyping_data();
  void convertEnabledWhileTyping();

  void convertsToFinishedAndChecks_data();
  void convertsToFinishedAndChecks();
  void failedCheckShowsErrorNamingFile();
  void firstCloseCancelsSecondWaits();
  void escapeEndsWithoutCanceling();
  void stoppedOnErrorsEndsLikeFinished_data();
  void stoppedOnErrorsEndsLikeFinished();
  void refusedStartLeavesDialogReady_data();
  void refusedStartLeavesDialogReady();

  void unknownMachineZoneShowsUtc();
  void commandLinePrefillsAndRenders_data();
  void commandLinePrefillsAndRenders();
  void aboutBox_data();
  void aboutBox();

 private:
  // A dialog whose boxes the test answers; zone Europe/Berlin unless told.
  std::unique_ptr<MigrelDialog> makeDialog(migrel::DialogServices services = {});
  QTimer* refreshTimer(MigrelDialog& dialog) const;
  void expectReady(MigrelDialog& dialog) const;

  migrel_test::TempDir dir_;
  fs::path small_;
  fs::path large_;
  ScriptedBoxes boxes_;
};

void DialogTest::initTestCase() {
  small_ = dir_ / "small";
  large_ = dir_ / "large";
  migrel_test::generateStorage(small_, kSmallMessages, 3);
  migrel_test::generateStorage(large_, kLargeMessages, 2);
}

std::unique_ptr<MigrelDialog> DialogTest::makeDialog(migrel::DialogServices services) {
  boxes_ = ScriptedBoxes();
  services.boxes = &boxes_;
  if (!services.locateZone)
    services.locateZone = [] { return syslog::findTimeZone("Europe/Berlin"); };
  if (!services.pickFolder)
    services.pickFolder = [](QWidget*, const QString&) { return QString(); };
  return std::make_unique<MigrelDialog>(std::move(services));
}

QTimer* DialogTest::refreshTimer(MigrelDialog& dialog) const {
  return dialog.findChild<QTimer*>(QStringLiteral("refreshTimer"));
}

void DialogTest::expectReady(MigrelDialog& dialog) const {
  const migrel::DialogControls& c = dialog.controls();
  QCOMPARE(c.convert->text(), QStringLiteral("Convert"));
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
                                 << "Convert" << true;
  QTest::newRow("sourceLabel") << "QLabel"
                               << "[SOURCE] Syslog storage folder (Tarvelle v5.x):" << true;
  QTest::newRow("sourceFolder") << "migrel::FolderEdit"
                                << "/var/lib/Tarvelle/Storage" << true;
  QTest::newRow("destinationLabel")
      << "QLabel"
      << "[DESTINATION] Syslog storage folder (Tarvelle v6.2):" << true;
  QTest::newRow("destinationFolder") << "migrel::FolderEdit"
                                     << "/var/lib/SyslogStorage" << true;
  QTest::newRow("zoneLabel") << "QLabel"
                             << "Storage time zone:" << true;
  QTest::newRow("zoneBox") << "QLineEdit"
                           << "Europe/Berlin" << true;
  QTest::newRow("hoursPerFileLabel") << "QLabel"
                                     << "Hours per file:" << true;
  QTest::newRow("hoursPerFileList") << "QComboBox"
                                    << "24" << true;
  QTest::newRow("resultsBox") << "QPlainTextEdit"
                              << "" << true;
  QTest::newRow("resultsLabel") << "QLabel"
                                << "Results:" << true;
  QTest::newRow("facilityLabel") << "QLabel"
                                 << "Deafult facility:" << true;
  QTest::newRow("facilityList") << "QComboBox"
                                << "(16) local0" << true;
  QTest::newRow("progressBar") << "QProgressBar"
                               << "" << true;
}

void DialogTest::initialControls() {
  QFETCH(QString, kind);
  QFETCH(QString, text);
  QFETCH(bool, enabled);
  auto dialog = makeDialog();
  auto* control = dialog->findChild<QWidget*>(QString::fromUtf8(QTest::currentDataTag()));
  QVERIFY(control != nullptr);
  QCOMPARE(QString::fromUtf8(control->metaObject()->className()), kind);
  QCOMPARE(controlText(control), text);
  QCOMPARE(control->isEnabled(), enabled);
  QVERIFY(boxes_.warnings.empty() && boxes_.errors.empty());
}

void DialogTest::controlsInTabOrder() {
  auto dialog = makeDialog();
  QCOMPARE(dialog->windowTitle(), QStringLiteral("Migrel for Tarvelle (5.x -> 6.2)"));
  QVERIFY(!dialog->windowIcon().isNull());
  QStringList order;
  for (QObject* child : dialog->children()) {
    if (child->isWidgetType() && !child->objectName().isEmpty()) order << child->objectName();
  }
  QCOMPARE(order, (QStringList{"convertButton", "sourceLabel", "sourceFolder", "destinationLabel",
                               "destinationFolder", "zoneLabel", "zoneBox", "hoursPerFileLabel",
                               "hoursPerFileList", "resultsBox", "resultsLabel", "facilityLabel",
                               "facilityList", "progressBar"}));

  const migrel::DialogControls& c = dialog->controls();
  QVERIFY(c.convert->isDefault());
  QVERIFY(c.zone->isReadOnly());
  QVERIFY(c.results->isReadOnly());
  QCOMPARE(c.results->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  // Tab order: Convert, the folders, zone, hours, results, facility.
  QWidget* w = c.convert;
  QStringList tabs;
  for (int i = 0; i < 9; ++i, w = w->nextInFocusChain()) {
    while (w->focusPolicy() == Qt::NoFocus) w = w->nextInFocusChain();
    tabs << (w->parentWidget() == dialog.get()
                 ? w->objectName()
                 : w->parentWidget()->objectName() + "/" + w->metaObject()->className());
  }
  QCOMPARE(tabs, (QStringList{"convertButton", "sourceFolder/QLineEdit", "sourceFolder/QToolButton",
                              "destinationFolder/QLineEdit", "destinationFolder/QToolButton",
                              "zoneBox", "hoursPerFileList", "resultsBox", "facilityList"}));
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
  dialog->resize(dialog->width() * widthFactor, dialog->height() * heightFactor);
  QTest::qWait(20);
  QCOMPARE(dialog->size(), dialog->size().expandedTo(dialog->minimumSizeHint()));

  // Top to bottom: the folders, the settings row, Convert, results, progress.
  auto top = [&](QWidget* w) { return w->mapTo(dialog.get(), QPoint(0, 0)).y(); };
  auto left = [&](QWidget* w) { return w->mapTo(dialog.get(), QPoint(0, 0)).x(); };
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
                                  << QStringList{"24", "8", "6", "4", "3", "2", "1"}
                                  << QList<int>{24, 8, 6, 4, 3, 2, 1} << 0;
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
  const bool bothFilled = !c.source->text().isEmpty() && !c.destination->text().isEmpty();
  QCOMPARE(c.convert->isEnabled(), bothFilled);
  for (migrel::FolderEdit* other : {c.source, c.destination}) {
    if (other->text().isEmpty()) QTest::keyClicks(other->lineEdit(), QStringLiteral("y"));
  }
  QVERIFY(c.convert->isEnabled());
  QTest::keyClick(edit->lineEdit(), Qt::Key_Backspace);
  edit->lineEdit()->clear();
  QVERIFY(!c.convert->isEnabled());
}

void DialogTest::convertsToFinishedAndChecks_data() {
  QTest::addColumn<int>("hoursIndex");
  QTest::addColumn<int>("hours");
  QTest::newRow("24 hours per file") << 0 << 24;
  QTest::newRow("1 hour per file") << 6 << 1;
}

void DialogTest::convertsToFinishedAndChecks() {
  QFETCH(int, hoursIndex);
  QFETCH(int, hours);
  migrel_test::TempDir out;
  auto dialog = makeDialog();
  const migrel::DialogControls& c = dialog->controls();
  dialog->setFolders(QString::fromStdString(small_.string()),
                     QString::fromStdString((out / "storage").string()));
  c.hoursPerFile->setCurrentIndex(hoursIndex);
  QCOMPARE(c.hoursPerFile->currentText(), QString::number(hours));
  dialog->show();
  QSignalSpy ended(dialog.get(), &MigrelDialog::runEnded);

  QTest::mouseClick(c.convert, Qt::LeftButton);
  QCOMPARE(dialog->job().state() == ConversionState::Idle, false);
  QCOMPARE(refreshTimer(*dialog)->interval(), 250);
  for (QWidget* input :
       {static_cast<QWidget*>(c.source), static_cast<QWidget*>(c.destination),
        static_cast<QWidget*>(c.hoursPerFile), static_cast<QWidget*>(c.facility)}) {
    QVERIFY(!input->isEnabled());
  }
  QVERIFY(ended.wait(kRunTimeoutMs));

  QCOMPARE(c.convert->text(), QStringLiteral("Finished"));
  QVERIFY(!c.convert->isEnabled());
  QVERIFY(!refreshTimer(*dialog)->isActive());
  QVERIFY2(boxes_.errors.empty(), boxes_.errors.empty() ? "" : qPrintable(boxes_.errors[0].second));
  const QStringList lines = linesOf(c.results->toPlainText());
  QVERIFY(lines.size() >= 4);
  QCOMPARE(lines.front(), QStringLiteral("12 syslog originators have been converted."));
  QCOMPARE(lines[lines.size() - 3], QStringLiteral("3000 syslog messages have been converted."));
  QCOMPARE(lines[lines.size() - 2], QStringLiteral("Finished."));
  QVERIFY2(lines.back().startsWith(QStringLiteral("Check: passed: 3,000 messages in ")),
           qPrintable(lines.back()));
  QCOMPARE(c.results->verticalScrollBar()->value(), c.results->verticalScrollBar()->maximum());
  QCOMPARE(c.progress->value(), c.progress->maximum());
  QVERIFY2(c.progress->format().startsWith(QStringLiteral("3,000 of 3,000 messages (100%)")),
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
  migrel_test::TempDir out;
  migrel::DialogServices services;
  services.checkRun = [](const fs::path& destination, const migrel::ConversionJob&) {
    migrel::RunCheckOutcome outcome;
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
  const QStringList lines = linesOf(c.results->toPlainText());
  QCOMPARE(lines[lines.size() - 3], QStringLiteral("Finished."));
  QVERIFY(lines[lines.size() - 2].startsWith(QStringLiteral("Destination check: ")));
  QCOMPARE(lines.back(), QStringLiteral("Check: FAILED: 1 problem(s), see above"));
  QCOMPARE(c.convert->text(), QStringLiteral("Finished"));
}

void DialogTest::firstCloseCancelsSecondWaits() {
  migrel_test::TempDir out;
  auto dialog = makeDialog();
  const migrel::DialogControls& c = dialog->controls();
  dialog->setFolders(QString::fromStdString(large_.string()),
                     QString::fromStdString((out / "storage").string()));
  dialog->show();
  QSignalSpy ended(dialog.get(), &MigrelDialog::runEnded);
  c.convert->click();
  QCOMPARE(dialog->job().state(), ConversionState::Running);

  QVERIFY(!dialog->close());
  QVERIFY(dialog->isVisible());
  QCOMPARE(c.convert->text(), QStringLiteral("Canceled"));
  QVERIFY(!c.convert->isEnabled());
  QVERIFY(!refreshTimer(*dialog)->isActive());
  QCOMPARE(dialog->job().state(), ConversionState::Canceled);

  QVERIFY(dialog->close());  // waits for the worker's batch
  QVERIFY(!dialog->isVisible());
  QCOMPARE(dialog->job().state(), ConversionState::Canceled);
  // The worker's final text was posted; it still reaches the box.
  QVERIFY(ended.wait(kRunTimeoutMs));
  const QStringList lines = linesOf(c.results->toPlainText());
  QCOMPARE(lines[lines.size() - 2], QStringLiteral("100000 syslog messages have been converted."));
  QCOMPARE(lines.back(), QStringLiteral("Canceled."));
  QVERIFY(boxes_.errors.empty());
}

void DialogTest::escapeEndsWithoutCanceling() {
  migrel_test::TempDir out;
  const fs::path destination = out / "storage";
  auto dialog = makeDialog();
  dialog->setFolders(QString::fromStdString(large_.string()),
                     QString::fromStdString(destination.string()));
  dialog->show();
  dialog->controls().convert->click();
  QCOMPARE(dialog->job().state(), ConversionState::Running);

  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  QVERIFY(!dialog->isVisible());
  QCOMPARE(dialog->result(), int(QDialog::Rejected));
  QVERIFY(dialog->job().state() != ConversionState::Canceled);
  dialog.reset();  // what the program does at its end: waits for the worker

  const migrel::DestinationCheck check = migrel::checkDestination(destination);
  QVERIFY(check.problems.empty());
  QCOMPARE(check.content.count, std::uint64_t{kLargeMessages});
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
  migrel_test::TempDir copy;
  const fs::path source = copy / "legacy";
  fs::copy(large ? large_ : small_, source);
  legacy_test::RawDb(source / "common.bank", false).Exec("DELETE FROM Sources");
  migrel_test::TempDir out;
  auto dialog = makeDialog();
  const migrel::DialogControls& c = dialog->controls();
  dialog->setFolders(QString::fromStdString(source.string()),
                     QString::fromStdString((out / "storage").string()));
  QSignalSpy ended(dialog.get(), &MigrelDialog::runEnded);
  c.convert->click();
  QVERIFY(ended.wait(kRunTimeoutMs));

  QCOMPARE(dialog->job().state(), ConversionState::StoppedOnErrors);
  QCOMPARE(c.convert->text(), QStringLiteral("Stopped"));
  QVERIFY(!c.convert->isEnabled());
  QVERIFY(!refreshTimer(*dialog)->isActive());
  const QStringList lines = linesOf(c.results->toPlainText());
  QCOMPARE(lines.front(), QStringLiteral("0 syslog originators have been converted."));
  QCOMPARE(lines.count(QStringLiteral("Unknown syslog originator in the source storage.")), 1001);
  QVERIFY(!lines.contains(QStringLiteral("Finished.")));
  // What was written is checked and complete as far as it goes; the
  // storage is incomplete because the run stopped.
  QVERIFY2(boxes_.errors.empty(), boxes_.errors.empty() ? "" : qPrintable(boxes_.errors[0].second));
  QVERIFY2(lines.back().startsWith(
               QStringLiteral("Check: of what was written before the run stopped after more than "
                              "1000 errors (the destination storage is incomplete")),
           qPrintable(lines.back()));
  QVERIFY2(lines.back().contains(QStringLiteral("passed: 0 messages")), qPrintable(lines.back()));
  QCOMPARE(lines[lines.size() - 2],
           QStringLiteral("Stopped after more than 1000 errors: %1 messages of the source storage "
                          "were not read.")
               .arg(messages - 1001));
  QVERIFY2(lines[lines.size() - 3].startsWith(
               QStringLiteral("1001 messages were not converted: their source Ids ")),
           qPrintable(lines[lines.size() - 3]));
  QCOMPARE(lines[lines.size() - 4], QStringLiteral("1001 syslog messages have been converted."));
  // Converted and not converted, each on its own.
  QVERIFY2(c.progress->format().endsWith(QStringLiteral("; 0 converted, 1,001 not converted")),
           qPrintable(c.progress->format()));
}

void DialogTest::refusedStartLeavesDialogReady_data() {
  QTest::addColumn<bool>("sourceExists");
  QTest::addColumn<bool>("destinationExists");
  QTest::addColumn<QString>("warningCaption");
  QTest::addColumn<QString>("errorCaption");
  QTest::addColumn<QString>("errorText");
  QTest::addColumn<QString>("errorDetail");
  QTest::newRow("warning declined") << true << true << "Destination Storage Folder"
                                    << ""
                                    << ""
                                    << "";
  QTest::newRow("missing source") << false << false << ""
                                  << "Opening Source Storage Folder"
                                  << "Failed to open the syslog storage folder."
                                  << "The source storage folder does not exist: ";
}

void DialogTest::refusedStartLeavesDialogReady() {
  QFETCH(bool, sourceExists);
  QFETCH(bool, destinationExists);
  QFETCH(QString, warningCaption);
  QFETCH(QString, errorCaption);
  QFETCH(QString, errorText);
  QFETCH(QString, errorDetail);
  migrel_test::TempDir out;
  const fs::path source = sourceExists ? small_ : out / "missing";
  const fs::path destination = out / "storage";
  if (destinationExists) {
    fs::create_directories(destination / "2020-01-01");
    std::ofstream(destination / "keep.txt") << "keep";
  }
  const auto sourceBefore =
      sourceExists ? legacy_test::SnapshotFiles(source) : std::map<std::string, std::string>{};
  auto dialog = makeDialog();
  boxes_.answer = false;
  const migrel::DialogControls& c = dialog->controls();
  dialog->setFolders(QString::fromStdString(source.string()),
                     QString::fromStdString(destination.string()));
  c.convert->click();

  QCOMPARE(boxes_.warnings.size(), std::size_t(warningCaption.isEmpty() ? 0 : 1));
  if (!warningCaption.isEmpty()) {
    QCOMPARE(boxes_.warnings[0].first, warningCaption);
    // The fixed warning, and beneath it what emptying would delete.
    QCOMPARE(
        boxes_.warnings[0].second,
        QStringLiteral("WARNING: All files that are currently in the destination folder will be "
                       "deleted.\n2 entries (4 bytes) will be deleted."));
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
  QCOMPARE(c.results->toPlainText(), QString());
  QCOMPARE(c.source->text(), QString::fromStdString(source.string()));
  if (sourceExists) QVERIFY(legacy_test::SnapshotFiles(source) == sourceBefore);
  if (!sourceExists) QVERIFY(!fs::exists(source));  // a mistyped folder is not created
  if (destinationExists) {
    QVERIFY(fs::exists(destination / "keep.txt"));
    QVERIFY(fs::exists(destination / "2020-01-01"));
  }
}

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
  migrel_test::TempDir out;
  const fs::path source = sourceExists ? small_ : out / "missing";
  const QString picture = QString::fromStdString((out / "dialog.png").string());
  QProcess gui;
  gui.start(QStringLiteral(MIGREL_GUI_BINARY),
            {"--source", QString::fromStdString(source.string()), "--destination",
             QString::fromStdString((out / "storage").string()), "--screenshot", picture});
  QVERIFY(gui.waitForFinished(kRunTimeoutMs));
  const QString errors = QString::fromUtf8(gui.readAllStandardError());
  QCOMPARE(gui.exitStatus(), QProcess::NormalExit);
  QVERIFY2(gui.exitCode() == exitCode, qPrintable(errors));
  QVERIFY2(errors.contains(stderrHas), qPrintable(errors));
  const QImage image(picture);
  QCOMPARE(image.isNull(), exitCode != 0);
  if (exitCode == 0) {
    QVERIFY(image.width() > 300 && image.height() > 200);
    QCOMPARE(migrel::checkDestination(out / "storage").content.count,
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
  bool answered = false;
  whenShown<migrel::AboutDialog>([&](migrel::AboutDialog* about) {
    caption = about->windowTitle();
    text = about->findChild<QLabel*>(QStringLiteral("versionLabel"))->text();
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
  QVERIFY(dialog->isVisible());
}

QTEST_MAIN(DialogTest)
#include "dialog_test.moc"
