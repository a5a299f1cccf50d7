// The pieces under the dialog: the storage zone with its fallback, the zone
// name read as Qt trims it, the folder edit's browse button, the message
// boxes over the dialog.
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <stdexcept>

#include "app/folder_edit.h"
#include "app/message_boxes.h"
#include "app/storage_zone.h"
#include "dialog/dialog_choices.h"
#include "dialog_test_util.h"
#include "model/time_zone.h"

using migrel::test::ScriptedBoxes;

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table whose rows
// are handed one by one to the slot named without it.
class DialogPartsTest : public QObject {
  Q_OBJECT

 private slots:
  void zoneFallsBackToUtcWithMessage();
  void zoneOfTheMachineWithoutMessage();
  void zonePassingOverTzSaysSo();
  void zoneNameTrimmedAsQtTrims();

  void browseStartsAtTypedFolder_data();
  void browseStartsAtTypedFolder();

  void questionBoxOverItsOwner_data();
  void questionBoxOverItsOwner();
};

// The locator throws, so the result has to come from the fallback: Etc/UTC, together with one
// error box that carries the TZ setting and the text of the exception.
void DialogPartsTest::zoneFallsBackToUtcWithMessage() {
  // The environment belongs to the whole process. The old value goes back right after the call and
  // before the checks, because a failed check returns at once and would leave the changed TZ to
  // the following tests.
  const QByteArray oldTz = qgetenv("TZ");
  qputenv("TZ", "Mars/Olympus_Mons");
  ScriptedBoxes boxes;
  QString note;
  const date::time_zone* zone = migrel::storageZoneOrUtc(
      boxes,
      []() -> const date::time_zone* {
        throw std::runtime_error("Mars/Olympus_Mons not found in timezone database");
      },
      note);
  qputenv("TZ", oldTz);

  QVERIFY(zone != nullptr);
  QCOMPARE(QString::fromStdString(zone->name()), QStringLiteral("Etc/UTC"));
  QCOMPARE(boxes.errors.size(), std::size_t{1});
  QCOMPARE(boxes.errors[0].first, QStringLiteral("Storage Time Zone"));
  const QString& text = boxes.errors[0].second;
  QVERIFY2(text.contains(QStringLiteral("TZ=\"Mars/Olympus_Mons\"")), qPrintable(text));
  QVERIFY2(text.contains(QStringLiteral("not found in timezone database")), qPrintable(text));
  QVERIFY2(text.contains(QStringLiteral("Etc/UTC")), qPrintable(text));
}

// A TZ that names no zone is passed over for the operating system's zone:
// a note for beside the zone names both, and no box interrupts.
void DialogPartsTest::zonePassingOverTzSaysSo() {
  const QByteArray oldTz = qgetenv("TZ");
  qputenv("TZ", "Europe/Berln");
  ScriptedBoxes boxes;
  QString note;
  // Here the locator succeeds and stands for the operating system's zone, so the note can be due
  // to the TZ value alone.
  const date::time_zone* zone = migrel::storageZoneOrUtc(
      boxes, [] { return migrel::findTimeZone("Etc/UTC"); }, note);
  qputenv("TZ", oldTz);

  QCOMPARE(QString::fromStdString(zone->name()), QStringLiteral("Etc/UTC"));
  QVERIFY(boxes.errors.empty());
  QVERIFY2(note.contains(QStringLiteral("TZ=\"Europe/Berln\" names no zone")), qPrintable(note));
  QVERIFY2(note.contains(QStringLiteral("operating system's zone, Etc/UTC.")), qPrintable(note));
}

void DialogPartsTest::zoneOfTheMachineWithoutMessage() {
  ScriptedBoxes boxes;
  QString note;
  const date::time_zone* zone = migrel::storageZoneOrUtc(
      boxes, [] { return migrel::findTimeZone("Europe/Berlin"); }, note);
  QCOMPARE(QString::fromStdString(zone->name()), QStringLiteral("Europe/Berlin"));
  QVERIFY(boxes.errors.empty());
  QVERIFY(note.isEmpty());
}

// The dialog model's white space is the toolkit's, unit by unit: the Qt
// view reads the zone name as it always has, and the Win32 view reads it alike.
void DialogPartsTest::zoneNameTrimmedAsQtTrims() {
  // The counter is wider than 16 bits because a char16_t would wrap from 0xFFFF to 0 and the loop
  // would not end.
  for (char32_t unit = 0; unit <= 0xFFFF; ++unit) {
    const QChar c(static_cast<char16_t>(unit));
    // The unit stands at both ends, so leading and trailing trimming are compared at once: a space
    // must go from both, while the letter x must leave xUTCx whole.
    const QString text = QString(c) + QStringLiteral("UTC") + QString(c);
    if (migrel::zoneNameOf(text.toStdU16String()) != text.trimmed().toStdU16String()) {
      QFAIL(qPrintable(QStringLiteral("U+%1 trimmed otherwise").arg(unsigned(unit), 4, 16)));
    }
  }
}

void DialogPartsTest::browseStartsAtTypedFolder_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("picked");
  QTest::addColumn<QString>("after");
  QTest::newRow("a folder is chosen") << "/srv/old storage"
                                      << "/srv/new"
                                      << "/srv/new";
  QTest::newRow("the picker is canceled") << "/srv/old storage"
                                          << ""
                                          << "/srv/old storage";
  QTest::newRow("nothing typed yet") << ""
                                     << "/srv/new"
                                     << "/srv/new";
}

void DialogPartsTest::browseStartsAtTypedFolder() {
  QFETCH(QString, typed);
  QFETCH(QString, picked);
  QFETCH(QString, after);
  QWidget window;
  QStringList starts;
  migrel::FolderEdit edit(
      [&](QWidget* parent, const QString& start) {
        if (parent != &edit) starts << QStringLiteral("<wrong parent>");
        starts << start;
        return picked;
      },
      QStringLiteral("&Browse..."), &window);
  edit.setText(typed);
  QSignalSpy changed(&edit, &migrel::FolderEdit::textChanged);

  edit.browseButton()->click();

  QCOMPARE(starts, QStringList{typed});
  QCOMPARE(edit.text(), after);
  QCOMPARE(edit.lineEdit()->text(), after);
  QCOMPARE(changed.count(), after == typed ? 0 : 1);
}

void DialogPartsTest::questionBoxOverItsOwner_data() {
  QTest::addColumn<bool>("cancelIsDefault");
  QTest::addColumn<QString>("okText");
  QTest::addColumn<QString>("otherText");
  QTest::addColumn<bool>("pressOther");  // otherwise Enter
  QTest::addColumn<int>("answer");
  const int goOn = static_cast<int>(migrel::QuestionAnswer::GoOn);
  const int cancel = static_cast<int>(migrel::QuestionAnswer::Cancel);
  const int other = static_cast<int>(migrel::QuestionAnswer::Other);
  QTest::newRow("OK by default") << false << "OK"
                                 << "" << false << goOn;
  QTest::newRow("Cancel by default") << true << "OK"
                                     << "" << false << cancel;
  QTest::newRow("Delete, Cancel by default") << true << "&Delete"
                                             << "" << false << cancel;
  QTest::newRow("Delete by default") << false << "&Delete"
                                     << "" << false << goOn;
  QTest::newRow("Continue by default") << false << "&Continue"
                                       << "&Start over" << false << goOn;
  QTest::newRow("Start over pressed") << false << "&Continue"
                                      << "&Start over" << true << other;
}

// A question opens centred over the dialog, not the screen, with the buttons
// that go on named as asked and the default button asked for; Enter takes
// that one, and the second way on answers as itself.
void DialogPartsTest::questionBoxOverItsOwner() {
  QFETCH(bool, cancelIsDefault);
  QFETCH(QString, okText);
  QFETCH(QString, otherText);
  QFETCH(bool, pressOther);
  QFETCH(int, answer);
  QDialog owner;
  owner.setGeometry(40, 60, 640, 480);
  owner.show();
  QVERIFY(QTest::qWaitForWindowExposed(&owner));
  migrel::ModalMessageBoxes boxes(&owner);

  QWidget* parent = nullptr;
  QPoint centre;
  QString defaultText;
  QString okShown;
  QStringList labels;
  migrel::test::whenShown<QMessageBox>([&](QMessageBox* box) {
    parent = box->parentWidget();
    okShown = box->button(QMessageBox::Ok)->text();
    centre = box->frameGeometry().center();
    defaultText = box->defaultButton() != nullptr ? box->defaultButton()->text() : QString();
    QAbstractButton* second = nullptr;
    for (QAbstractButton* button : box->buttons()) {
      labels << button->text();
      if (button->text() == otherText) second = button;
    }
    if (pressOther && second != nullptr) {
      second->click();
    } else {
      QTest::keyClick(box, Qt::Key_Return);
    }
  });
  const migrel::QuestionAnswer got = boxes.ask(QStringLiteral("Delete?"), QStringLiteral("Caption"),
                                               cancelIsDefault, okText, otherText);

  QCOMPARE(parent, static_cast<QWidget*>(&owner));
  QVERIFY2((centre - owner.frameGeometry().center()).manhattanLength() < 40,
           qPrintable(QStringLiteral("box centre %1,%2").arg(centre.x()).arg(centre.y())));
  QCOMPARE(okShown, okText);
  QCOMPARE(defaultText, cancelIsDefault ? QStringLiteral("Cancel") : okText);
  QCOMPARE(labels.size(), otherText.isEmpty() ? 2 : 3);
  if (!otherText.isEmpty()) QVERIFY(labels.contains(otherText));
  QCOMPARE(static_cast<int>(got), answer);
}

QTEST_MAIN(DialogPartsTest)
#include "dialog_parts_test.moc"
