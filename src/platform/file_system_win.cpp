#include <windows.h>

#include "platform/entry_kind.h"
#include "platform/file_system.h"
#include "platform/folder_listing.h"
#include "platform/path_name.h"
#include "private/beneath_file_system.h"
#include "private/windows_error.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;

class StandardFileSystem final : public BeneathFileSystem {
 public:
  std::error_code createFolder(const fs::path& folder) override {
    if (CreateDirectoryW(systemPath(folder).c_str(), nullptr)) return {};
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS && entryKindOf(folder) == EntryKind::Folder) return {};
    return windowsError(code);
  }

  std::error_code createFolders(const fs::path& folder) override {
    // Each missing folder from the top down, every one through createFolder
    // (the standard library's own does not reach past MAX_PATH).
    if (entryKindOf(folder) == EntryKind::Folder) return {};
    const fs::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder && folder.has_relative_path()) {
      if (const std::error_code error = createFolders(parent)) return error;
    }
    return createFolder(folder);
  }

  std::error_code remove(const fs::path& entry) override {
    // RemoveDirectoryW removes a junction or a folder link, never what it
    // leads to; DeleteFileW a file or a file link. A file another program
    // holds open without delete sharing fails here (sharing violation), and
    // the caller names it.
    // The attributes are the link's own, not its target's: a folder link
    // or junction has FILE_ATTRIBUTE_DIRECTORY.
    const fs::path name = systemPath(entry);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    const bool folder =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (folder ? RemoveDirectoryW(name.c_str()) : DeleteFileW(name.c_str()))) {
      return {};
    }
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
    return windowsError(code);
  }

  std::error_code writeFile(const fs::path& file, std::string_view bytes) override {
    if (entryKindOf(file, false) == EntryKind::Link) {
      return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    }
    HANDLE handle = CreateFileW(systemPath(file).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return lastWindowsError();
    std::error_code result;
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
      result = lastWindowsError();
    } else if (written != bytes.size()) {
      result = std::make_error_code(std::errc::io_error);
    }
    if (!CloseHandle(handle) && !result) result = lastWindowsError();
    return result;
  }

  LockFile openOrCreate(const fs::path& file, std::error_code& error) override {
    return LockFile::open(file, error);
  }
};

// Writes one file's data still in the system's memory to its disk.
std::error_code flushOneFile(const fs::path& file) {
  HANDLE handle = CreateFileW(systemPath(file).c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastWindowsError();
  std::error_code result;
  if (!FlushFileBuffers(handle)) result = lastWindowsError();
  CloseHandle(handle);
  return result;
}

}  // namespace

std::error_code FileSystem::flushToDisk(const fs::path& entry,
                                        const std::set<fs::path>& flushedAhead) {
  // Flushing a whole volume takes administrator rights on Windows; every
  // file below `entry` is flushed instead (links are not followed), once,
  // but for those flushed ahead.
  const EntryKind kind = entryKindOf(entry, false);
  if (kind != EntryKind::Folder) {
    if (kind == EntryKind::Missing)
      return std::make_error_code(std::errc::no_such_file_or_directory);
    return flushedAhead.count(entry) != 0 ? std::error_code() : flushOneFile(entry);
  }
  std::error_code ec;
  for (const ListedEntry& child : listFolder(entry, ec)) {
    std::error_code error;
    if (child.kind == EntryKind::Folder) {
      error = flushToDisk(child.path, flushedAhead);
    } else if (child.kind == EntryKind::RegularFile && flushedAhead.count(child.path) == 0) {
      error = flushOneFile(child.path);
    }
    if (error) return error;
  }
  return ec;
}

bool FileSystem::flushesFileByFile() const {
  return true;
}

std::error_code FileSystem::flushFile(const fs::path& file) {
  return flushOneFile(file);
}

std::error_code FileSystem::makeRemovable(const fs::path& entry) {
  const DWORD attributes = GetFileAttributesW(entry.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return lastWindowsError();
  if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return {};
  if (!SetFileAttributesW(entry.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
    return lastWindowsError();
  }
  return {};
}

FileSystem& FileSystem::standard() {
  static StandardFileSystem instance;
  return instance;
}

}  // namespace migrel
