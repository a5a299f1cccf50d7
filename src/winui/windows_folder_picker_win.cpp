/*
 * Shows the shell's file dialog as a folder picker and returns the chosen path. The options and
 * the start folder are set before Show(), which blocks until the user is done; the result is read
 * only after it succeeds. ComPointer releases the interfaces on every return.
 */
#include <windows.h>

#include "winui/dialog_window.h"
// After windows.h, which it needs.
#include <shobjidl.h>

#include <filesystem>
#include <system_error>

namespace migrel {
namespace {

// Releases a COM interface when it goes out of scope.
template <class T>
class ComPointer {
 public:
  ComPointer() = default;
  ~ComPointer() {
    if (p_ != nullptr) p_->Release();
  }
  ComPointer(const ComPointer&) = delete;
  ComPointer& operator=(const ComPointer&) = delete;
  // For calls that store a new interface here; the pointer must still be null, as an earlier one
  // would not be released.
  T** out() { return &p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// `start` when it exists, else its nearest existing parent; empty when none.
std::u16string existingFolder(const std::u16string& start) {
  std::error_code ec;
  for (std::filesystem::path folder(start); !folder.empty(); folder = folder.parent_path()) {
    // The error code keeps an unreadable or malformed path from throwing; it just counts as no
    // folder.
    if (std::filesystem::is_directory(folder, ec)) return folder.u16string();
    // A root is its own parent, so without this a missing drive such as "Z:\" would loop forever.
    if (folder == folder.parent_path()) break;
  }
  return {};
}

}  // namespace

std::optional<std::u16string> pickFolder(WindowHandle owner, const std::u16string& start) {
  ComPointer<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFileOpenDialog, reinterpret_cast<void**>(dialog.out())))) {
    return std::nullopt;
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  const std::u16string folder = existingFolder(start);
  ComPointer<IShellItem> startItem;
  // Without a start item the dialog still opens, at a place the system picks.
  if (!folder.empty() && SUCCEEDED(SHCreateItemFromParsingName(
                             reinterpret_cast<const wchar_t*>(folder.c_str()), nullptr,
                             IID_IShellItem, reinterpret_cast<void**>(startItem.out())))) {
    dialog->SetFolder(startItem.operator->());
  }
  if (FAILED(dialog->Show(static_cast<HWND>(owner))))
    return std::nullopt;  // canceled, or no dialog
  ComPointer<IShellItem> chosen;
  if (FAILED(dialog->GetResult(chosen.out()))) return std::nullopt;
  PWSTR path = nullptr;
  if (FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &path))) return std::nullopt;
  std::u16string result(reinterpret_cast<const char16_t*>(path));
  // The system allocated the path for the caller, so it is freed once copied.
  CoTaskMemFree(path);
  return result;
}

}  // namespace migrel
