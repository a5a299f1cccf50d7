// The main dialog on the Windows API: template 102 as a thin view over the
// dialog model. It fills the controls (the default folders, the storage
// time zone and every zone to choose from, hours per file, the default
// facility), passes clicks, edits, browse buttons and close requests on to
// the model and shows what the model tells it; the About box hangs off the
// system menu and F1. Everything runs on the window's thread; the model's
// threads reach it only through posted messages.
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "dialog/dialog_model.h"
#include "dialog/storage_zone.h"
#include "platform/data_folder.h"
#include "win/control_layout.h"
#include "win/folder_picker.h"
#include "win/message_boxes.h"
#include "win/win_dialog_view.h"

namespace migrel {

// What the dialog uses besides its own window; tests replace it.
struct WindowServices {
  MessageBoxes* boxes = nullptr;  // not owned; null: CenteredMessageBoxes
  FolderPicker pickFolder;        // empty: pickFolderWithFileDialog
  ZoneLocator locateZone;         // empty: syslog::machineTimeZone
  RunChecker checkRun;            // empty: checkEndedRun
  // The machine's folder for data shared by all users; the default folders
  // lie in it. Empty: both folder texts start empty.
  std::filesystem::path dataFolder = syslog::commonDataFolder();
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
  void runModal();
  // Makes the dialog modeless and shows it; the caller's message loop must
  // pass its messages through IsDialogMessageW. Returns null on failure.
  HWND create();
  // The dialog window; null before it is made and after it has closed.
  HWND window() const { return window_; }

  DialogState state() const { return model_.state(); }
  const ConversionJob& job() const { return model_.job(); }

 private:
  static INT_PTR CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR handle(UINT message, WPARAM wParam, LPARAM lParam);
  void initialise();
  void onCommand(int id, int code);
  void browse(int folderId);
  void closeWindow();
  void followDpi(int dpi, const RECT& suggested);
  DialogInputs inputs() const;

  WindowServices services_;
  std::unique_ptr<MessageBoxes> ownBoxes_;
  MessageBoxes& boxes_;
  HWND window_ = nullptr;
  bool modal_ = false;
  bool closing_ = false;  // the model closed the window
  std::u16string sourceText_, destinationText_;
  ControlLayout layout_;
  WinDialogView view_;
  DialogModel model_;  // last: destroyed first, while the view it wakes lives
};

}  // namespace migrel
