#include <windows.h>

#include "platform/entry_kind.h"
#include "private/windows_entry.h"

namespace migrel {

EntryKind entryKindOf(const std::filesystem::path& path, bool followLinks) {
  std::error_code error;
  const FileHandle entry = openEntryForQuery(path, followLinks, error);
  if (!entry.isOpen()) {
    const int code = error.value();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
                   code == ERROR_INVALID_NAME || code == ERROR_BAD_NETPATH
               ? EntryKind::Missing
               : EntryKind::Other;
  }
  HANDLE handle = reinterpret_cast<HANDLE>(entry.native());
  switch (GetFileType(handle)) {
    case FILE_TYPE_CHAR:
      return EntryKind::CharacterDevice;  // NUL, CON, COM1, ...
    case FILE_TYPE_PIPE:
      return EntryKind::Fifo;
    case FILE_TYPE_DISK:
      break;
    default:
      return EntryKind::Other;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return EntryKind::Other;
  // Opened without following, a symbolic link or a junction is the link
  // itself; other reparse points (deduplicated or cloud files) are files.
  if (!followLinks && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
        tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT) {
      return EntryKind::Link;
    }
  }
  // A link the system opens as what it leads to although asked not to (Wine
  // does so with a symbolic link of the host system) is a link all the same.
  if (!followLinks && opensElsewhere(entry, path)) return EntryKind::Link;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::Folder;
  return EntryKind::RegularFile;
}

}  // namespace migrel
