// A file of our own held open for reading and writing, on which one process
// at a time can hold an exclusive lock; the system lets go of the lock when
// the file is closed or the process ends, however it ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/file_handle.h"

namespace migrel {

class LockFile {
 public:
  // Holds no file. Going, a LockFile closes its file, which releases a lock
  // held on it; it can be moved, not copied.
  LockFile() = default;

  // Opens `file` for reading and writing, creating it exclusively when it is
  // missing (readable by all, writable by its owner). The entry must be a
  // regular file with exactly one link, judged on the opened file itself so
  // that no swap between a look and the open slips through: a symbolic link
  // as the last part of the path (never followed), a file with other hard
  // links (whose content would be replaced), a folder, a pipe or a device
  // is refused with notALockFileError(). The file is not inherited by child
  // processes. Holds no file, and `error` says why, on failure.
  static LockFile open(const std::filesystem::path& file, std::error_code& error);

  bool isOpen() const { return file_.isOpen(); }

  enum class Holder {
    None,     // no such file
    Free,     // the file is there and nobody holds its lock
    Held,     // another process holds it
    Unknown,  // the file cannot be opened or asked; `error` says why
  };
  // Whether the lock of the existing file `file` (a link is not followed) is
  // held, without creating or changing the file. The lock is tried in shared
  // mode without waiting and given back at once: for that moment a process
  // trying to take it would find it busy.
  static Holder probe(const std::filesystem::path& file, std::error_code& error);

  enum class Lock {
    Taken,
    Busy,    // another holder has it
    Failed,  // `error` says why
  };
  // Takes the exclusive lock of the open file without waiting.
  Lock tryLock(std::error_code& error);

  // The file's first bytes (at most 31), as they are; empty when it cannot
  // be read.
  std::string readHead() const;

  // Makes `text` the file's whole content.
  std::error_code replaceContent(std::string_view text);

  // True while the entry named `file` (not followed when it is a link) is
  // still the file held open: it was neither removed nor replaced since it
  // was opened.
  bool isNamed(const std::filesystem::path& file) const;

  // Closes the file (releasing the lock); no effect when none is open.
  void close() { file_.close(); }

 private:
  explicit LockFile(FileHandle file) : file_(std::move(file)) {}

  FileHandle file_;
};

// The error of LockFile::open for an entry that is not a regular file with
// exactly one link; its message() says so.
std::error_code notALockFileError();

}  // namespace migrel
