#include <windows.h>

#include <optional>

#include "platform/mount_point.h"
#include "private/windows_entry.h"

namespace migrel {
namespace {

// The volume serial number of what `path` names, following links.
std::optional<DWORD> volumeOf(const std::filesystem::path& path) {
  std::error_code error;
  const FileHandle entry = openEntryForQuery(path, true, error);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!entry.isOpen() ||
      !GetFileInformationByHandle(reinterpret_cast<HANDLE>(entry.native()), &info)) {
    return std::nullopt;
  }
  return info.dwVolumeSerialNumber;
}

}  // namespace

bool isMountPoint(const std::filesystem::path& folder) {
  std::error_code error;
  const FileHandle entry = openEntryForQuery(folder, false, error);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!entry.isOpen() ||
      !GetFileInformationByHandle(reinterpret_cast<HANDLE>(entry.native()), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return false;
  }
  // A mounted volume and a junction are both reparse points of the
  // mount-point kind; a symbolic link is a link wherever it leads.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(reinterpret_cast<HANDLE>(entry.native()),
                                      FileAttributeTagInfo, &tag, sizeof tag) ||
        tag.ReparseTag != IO_REPARSE_TAG_MOUNT_POINT) {
      return false;
    }
  }
  // Where it leads lies on another volume than the folder holding it.
  const std::optional<DWORD> inside = volumeOf(folder);
  const std::optional<DWORD> holder = volumeOf(folder.parent_path());
  return inside && holder && *inside != *holder;
}

}  // namespace migrel
