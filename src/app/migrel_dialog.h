// The main dialog on Qt 6 Widgets: a thin view over the dialog model. It
// shows the controls (two folders, the storage time zone, hours per data
// file, the default facility, Convert, the results box and the progress
// bar), passes clicks, edits and close requests on to the model and shows
// what the model tells it.
#pragma once

#include <date/tz.h>

#include <QDialog>
#include <filesystem>
#include <memory>

#include "app/dialog_controls.h"
#include "app/message_boxes.h"
#include "app/qt_dialog_view.h"
#include "app/storage_zone.h"
#include "dialog/dialog_model.h"
#include "platform/data_folder.h"

namespace migrel {

// What the dialog uses besides its own window; tests replace it.
struct DialogServices {
  MessageBoxes* boxes = nullptr;  // not owned; null: ModalMessageBoxes over the dialog
  FolderPicker pickFolder;        // empty: pickFolderWithFileDialog
  ZoneLocator locateZone;         // empty: migrel::machineTimeZone
  RunVerifier verifyRun;          // empty: verifyEndedRun
  // The machine's folder for data shared by all users; the default folders
  // lie in it. Empty: both folder texts start empty.
  std::filesystem::path dataFolder = migrel::commonDataFolder();
};

class MigrelDialog : public QDialog {
  Q_OBJECT
 public:
  // Locates the storage zone at once (a box tells when it cannot).
  explicit MigrelDialog(DialogServices services = {}, QWidget* parent = nullptr);
  // Cancels what still runs and waits for it.
  ~MigrelDialog() override;

  // Replaces the folder texts given as non-empty.
  void setFolders(const QString& source, const QString& destination);
  const DialogControls& controls() const { return controls_; }
  const ConversionJob& job() const { return model_.job(); }
  DialogState state() const { return model_.state(); }
  // The About box, modal.
  void showAbout();

 signals:
  // Nothing runs any more after a click of Convert: the start failed or was
  // declined, or the run's whole outcome is shown.
  void runEnded();

 protected:
  // The close box and Alt+F4: the model decides (see DialogModel::closeRequested).
  void closeEvent(QCloseEvent* event) override;
  // Escape: a close request like any other.
  void reject() override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  // The first show puts the focus on Convert.
  void showEvent(QShowEvent* event) override;

 private:
  DialogInputs inputs() const;

  std::unique_ptr<MessageBoxes> ownBoxes_;
  MessageBoxes& boxes_;
  DialogControls controls_;
  bool closing_ = false;    // the model closed the window
  bool shownOnce_ = false;  // the window was shown before
  QtDialogView view_;
  DialogModel model_;  // last: destroyed first, while the view it wakes lives
};

}  // namespace migrel
