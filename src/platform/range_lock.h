// An exclusive lock on a range of bytes of a file that is not ours, held
// through a handle of its own, so that programs which take their locks on
// those bytes (SQLite's lock bytes of a database) stay out while it is held.
// Taking it writes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "platform/file_handle.h"

namespace migrel {

class RangeLock {
 public:
  // Holds nothing. Going, it lets go of the lock it holds; it can be moved,
  // not copied.
  RangeLock() = default;

  enum class Outcome {
    Taken,
    HeldByOther,  // another holder (another process, or another handle of
                  // this one) holds a lock on part of the range
    CannotLock,   // the file cannot be opened so (no write access, a
                  // read-only file system: `error` says why) or asked
  };
  // Takes an exclusive lock on the `length` bytes of `file` from `offset`,
  // without waiting. On POSIX the lock belongs to its open file (a Linux
  // open-file-description lock): closing other descriptors of the file in
  // this process does not drop it, and it conflicts with every other lock
  // on those bytes, this process's own record locks too. That takes the
  // file opened for writing (nothing is written). On Windows a byte-range
  // lock on a handle opened for reading. A lock held before is let go first.
  Outcome take(const std::filesystem::path& file, std::uint64_t offset, std::uint64_t length,
               std::error_code& error);

  bool held() const { return file_.isOpen(); }

  // Lets go of the lock (closes the handle); no effect when none is held.
  void release() { file_.close(); }

 private:
  FileHandle file_;
};

}  // namespace migrel
