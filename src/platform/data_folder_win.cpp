#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/data_folder.h"

namespace migrel {

std::filesystem::path commonDataFolder() {
  // The shell knows where ProgramData is (C:\ProgramData unless moved);
  // asked each time, it is asked rarely.
  wchar_t* folder = nullptr;
  std::filesystem::path result = L"C:\\ProgramData";
  if (SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &folder) == S_OK) result = folder;
  CoTaskMemFree(folder);
  return result;
}

}  // namespace migrel
