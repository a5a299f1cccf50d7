// The main dialog on Windows: template 102 as a thin view over the dialog
// model. It fills the controls (the default folders, the storage time zone
// and every zone to choose from, hours per file, the default facility),
// passes clicks, edits, browse buttons and close requests on to the model
// and shows what the model tells it; the About box hangs off the system
// menu and F1. Everything runs on the window's thread; the model's threads
// reach it only through the window's wake.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "dialog/dialog_choices.h"
#include "dialog/dialog_model.h"
#include "dialog/storage_zone.h"
#include "platform/data_folder.h"
#include "win/message_boxes.h"
#include "win/win_dialog_view.h"
#include "winui/dialog_window.h"

namespace migrel {

// What the dialog uses besides its own window; tests replace it.
struct WindowServices {
  MessageBoxes* boxes = nullptr;  // not owned; null: CentredMessageBoxes
  FolderPicker pickFolder;        // empty: the system's folder picker
  ZoneLocator locateZone;         // empty: migrel::machineTimeZone
  RunVerifier verifyRun;          // empty: verifyEndedRun
  // The machine's folder for data shared by all users; the default folders
  // lie in it. Empty: both folder texts start empty.
  std::filesystem::path dataFolder = migrel::commonDataFolder();
  // Called once nothing runs any more after a click of Convert (see
  // DialogModelServices::settled).
  std::function<void()> settled;
};

class MigrelWindow {
 public:
  explicit MigrelWindow(WindowServices services = {});
  // Cancels what still runs, waits for it and destroys a window still open.
  ~MigrelWindow();
  MigrelWindow(const MigrelWindow&) = delete;
  MigrelWindow& operator=(const MigrelWindow&) = delete;

  // Folder texts that replace the defaults when given non-empty; before
  // the window is made.
  void setFolders(std::u16string source, std::u16string destination);
  // Makes the dialog and shows it modally; returns once it has closed.
  void runModal() { window_.runModal(); }
  // Makes the dialog modeless and shows it (see migrel::runMessageLoop).
  // Returns null on failure.
  migrel::WindowHandle create() { return window_.create() ? window_.handle() : nullptr; }
  // The dialog window; null before it is made and after it has closed.
  migrel::WindowHandle window() const { return window_.handle(); }
  // Runs the thread's message loop while the modeless dialog is open (see
  // migrel::runMessageLoop).
  void runMessageLoop() const { migrel::runMessageLoop(window_); }
  // What a click of Convert does.
  void clickConvert() { model_.convertClicked(inputs()); }
  // The window's pixels as PNG (see DialogWindow::savePicture).
  bool savePicture(const std::filesystem::path& file) { return window_.savePicture(file); }

  DialogState state() const { return model_.state(); }
  const ConversionJob& job() const { return model_.job(); }

 private:
  void opened();
  // Fills the list `listId` with `list`'s entries and chooses its first choice.
  void fill(int listId, const DialogList& list);
  void onControl(int id, migrel::ControlEvent event);
  void browse(int folderId);
  void closeRequested();
  DialogInputs inputs() const;

  WindowServices services_;
  std::unique_ptr<MessageBoxes> ownBoxes_;
  MessageBoxes& boxes_;
  std::u16string sourceText_, destinationText_;
  bool closing_ = false;  // the model closed the window
  migrel::DialogWindow window_;
  WinDialogView view_;
  DialogModel model_;  // last: destroyed first, while the view it wakes lives
};

}  // namespace migrel
