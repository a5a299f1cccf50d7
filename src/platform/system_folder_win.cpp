#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/system_folder.h"

namespace migrel {
namespace {

void addKnown(std::vector<SystemFolder>& folders, REFKNOWNFOLDERID id, std::string_view role,
              bool holdsHomes = false) {
  wchar_t* folder = nullptr;
  if (SHGetKnownFolderPath(id, 0, nullptr, &folder) == S_OK && folder != nullptr) {
    folders.push_back({std::filesystem::path(folder), role, holdsHomes});
  }
  CoTaskMemFree(folder);
}

}  // namespace

std::vector<SystemFolder> systemFolders() {
  std::vector<SystemFolder> folders;
  wchar_t buffer[MAX_PATH + 1];
  const UINT length = GetWindowsDirectoryW(buffer, MAX_PATH + 1);
  if (length > 0 && length <= MAX_PATH) {
    folders.push_back({std::filesystem::path(buffer), "the Windows folder"});
  }
  addKnown(folders, FOLDERID_Windows, "the Windows folder");
  addKnown(folders, FOLDERID_ProgramFiles, "the Program Files folder");
  addKnown(folders, FOLDERID_ProgramFilesX86, "the Program Files folder");
  addKnown(folders, FOLDERID_ProgramData, "the ProgramData folder");
  addKnown(folders, FOLDERID_UserProfiles, "the folder of the user profiles", true);
  addKnown(folders, FOLDERID_Profile, "the profile folder of this user");
  addKnown(folders, FOLDERID_Public, "the profile folder of all users");
  return folders;
}

}  // namespace migrel
