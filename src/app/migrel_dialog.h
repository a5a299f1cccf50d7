// The main dialog: two folders, the storage time zone, hours per data file
// and the default facility; Convert starts the conversion job and then
// cancels it; a 250 ms timer shows the job's results text. After a finished
// conversion, or one stopped after too many errors, the destination is read
// back on a thread of its own.
#pragma once

#include <date/tz.h>

#include <QDialog>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "app/check_task.h"
#include "app/dialog_controls.h"
#include "app/dialog_ui.h"
#include "app/message_boxes.h"
#include "app/progress_display.h"
#include "app/storage_zone.h"
#include "conversion/job/conversion_job.h"
#include "platform/data_folder.h"

namespace migrel {

// What the dialog uses besides its own window; tests replace it.
struct DialogServices {
  MessageBoxes* boxes = nullptr;  // not owned; null: ModalMessageBoxes
  FolderPicker pickFolder;        // empty: pickFolderWithFileDialog
  ZoneLocator locateZone;         // empty: syslog::machineTimeZone
  RunChecker checkRun;            // empty: checkEndedRun
  // The machine's folder for data shared by all users; the default folders
  // lie in it. Empty: both folder texts start empty.
  std::filesystem::path dataFolder = syslog::commonDataFolder();
};

class MigrelDialog : public QDialog {
  Q_OBJECT
 public:
  // Locates the storage zone at once (a box tells when it cannot).
  explicit MigrelDialog(DialogServices services = {}, QWidget* parent = nullptr);
  // Waits for the conversion's worker and for the check.
  ~MigrelDialog() override;

  // Replaces the folder texts given as non-empty.
  void setFolders(const QString& source, const QString& destination);
  const DialogControls& controls() const { return controls_; }
  const ConversionJob& job() const { return job_; }
  // The About box, modal.
  void showAbout();

 signals:
  // A started conversion has ended and all it shows is shown: the final
  // results text and, after a finished or stopped run, the outcome of the check.
  void runEnded();

 protected:
  // First close of a running conversion cancels it; otherwise waits for the
  // worker and the check, then closes.
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void onConvert();
  void onFolderChanged();
  void onRefresh();
  void onFinalResults(const QString& text);
  void onCheckDone(const RunCheckOutcome& outcome);
  void endRun(const QString& buttonText);
  // The job's results text (or `jobText`) and the check's lines, scrolled to
  // the end.
  void showResultsText();
  void showResultsText(QString jobText);
  ConversionRequest makeRequest() const;

  std::unique_ptr<MessageBoxes> ownBoxes_;
  MessageBoxes& boxes_;
  DialogControls controls_;
  const date::time_zone* zone_;
  ProgressDisplay progress_;
  QString checkText_;  // lines of the check, shown after the job's text
  DialogUi ui_;        // outlives job_, whose worker reports to it
  ConversionJob job_;
  QTimer refreshTimer_;
  CheckTask check_;
};

}  // namespace migrel
