#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>

#include "platform/entry_kind.h"
#include "platform/path_name.h"
#include "platform/process.h"
#include "platform/record_file.h"
#include "private/windows_error.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;

HANDLE handleOf(const FileHandle& file) {
  return reinterpret_cast<HANDLE>(file.native());
}

FileHandle own(HANDLE handle) {
  return FileHandle(reinterpret_cast<std::intptr_t>(handle));
}

// Writes all of `bytes`, going on after a partial write.
std::error_code writeAll(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit length, so one call is given at most 1 GiB: 2.5 GiB goes out as 1,
    // 1 and 0.5 GiB when each write is complete.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) return lastWindowsError();
    // Without this, a successful write of zero bytes would repeat the loop with nothing gained.
    if (written == 0) return std::make_error_code(std::errc::io_error);
    bytes.remove_prefix(written);
  }
  return {};
}

// A link as the last part of the path is refused, never written through.
bool isLink(const fs::path& file) {
  return entryKindOf(file, false) == EntryKind::Link;
}

}  // namespace

AppendFile AppendFile::open(const fs::path& file, std::error_code& error) {
  if (isLink(file)) {
    error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return {};
  }
  // FILE_APPEND_DATA alone: every write lands at the end of the file.
  HANDLE handle =
      CreateFileW(systemPath(file).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = lastWindowsError();
    return {};
  }
  error.clear();
  return AppendFile(own(handle));
}

std::error_code AppendFile::append(std::string_view bytes) {
  return writeAll(handleOf(file_), bytes);
}

// Creates the file beside the target, which must not exist yet.
static FileHandle createTemporary(const fs::path& temporary, std::error_code& error) {
  HANDLE handle = CreateFileW(systemPath(temporary).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = lastWindowsError();
    return {};
  }
  error.clear();
  return own(handle);
}

ReplacedFile ReplacedFile::open(const fs::path& file, std::error_code& error) {
  ReplacedFile replaced;
  replaced.target_ = file;
  const EntryKind kind = entryKindOf(file, false);
  if (kind == EntryKind::Link) {
    error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return {};
  }
  if (kind != EntryKind::Missing && kind != EntryKind::RegularFile) {
    // A device (NUL) or a pipe: written directly.
    HANDLE handle =
        CreateFileW(systemPath(file).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      error = lastWindowsError();
      return {};
    }
    replaced.file_ = own(handle);
    error.clear();
    return replaced;
  }
  fs::path temporary = file;
  temporary += "." + std::to_string(currentProcessId()) + ".tmp";
  // Made once to learn that it can be, and again at the commit: a run that
  // ends before leaves nothing beside the file.
  if (!createTemporary(temporary, error).isOpen()) return {};
  DeleteFileW(systemPath(temporary).c_str());
  replaced.temporary_ = std::move(temporary);
  return replaced;
}

std::error_code ReplacedFile::commit(std::string_view bytes) {
  std::error_code error;
  if (!temporary_.empty()) {
    file_ = createTemporary(temporary_, error);
    if (error) {
      temporary_.clear();  // not ours: another entry took the name
      discard();
      return error;
    }
  }
  HANDLE handle = handleOf(file_);
  error = writeAll(handle, bytes);
  if (!error && !temporary_.empty() && !FlushFileBuffers(handle)) error = lastWindowsError();
  if (const std::error_code closed = file_.close(); !error) error = closed;
  if (!error && !temporary_.empty()) {
    // Replaces a link at the target's name, never what it points to.
    if (!MoveFileExW(systemPath(temporary_).c_str(), systemPath(target_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      error = lastWindowsError();
    } else {
      temporary_.clear();
    }
  }
  discard();
  return error;
}

void ReplacedFile::discard() {
  file_.close();
  if (!temporary_.empty()) {
    DeleteFileW(systemPath(temporary_).c_str());
    temporary_.clear();
  }
}

}  // namespace migrel
