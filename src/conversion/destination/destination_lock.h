// An exclusive lock on a destination folder, so that one conversion at a time
// writes into it. A lock (LockFile) on a file inside the folder that holds
// the process id of the holder; the system releases it when the process ends.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/file_system.h"
#include "platform/lock_file.h"

namespace migrel {

class DestinationLock {
 public:
  // Name of the lock file inside the destination.
  static constexpr const char* kFileName = ".migrel.lock";

  // The lock file is created and removed through `files` (not owned; it
  // outlives this object).
  explicit DestinationLock(migrel::FileSystem& files = migrel::FileSystem::standard())
      : files_(files) {}
  // Releases a lock still held.
  ~DestinationLock();
  DestinationLock(const DestinationLock&) = delete;
  DestinationLock& operator=(const DestinationLock&) = delete;

  // Takes the lock of the existing folder `folder` without waiting. No error
  // when it is taken; otherwise the error, with the entry it concerns in
  // `failed`:
  //   lockHeldError()          another process holds the lock (`failed` is
  //                            the lock file); holder() names that process
  //   notALockFileError()      the lock file must be a regular file with
  //                            exactly one link (LockFile::open): any other
  //                            entry of its name (a symbolic link, a
  //                            hard-linked file, a folder, a pipe) is refused,
  //                            or, with `replaceForeign`, removed (as emptying
  //                            removes a foreign entry: a link, never its
  //                            target) and the lock file created anew
  //   lockFileChangingError()  the lock file was replaced at every attempt
  //   the system's error       the lock file cannot be made or locked, or
  //                            (with `replaceForeign`) an entry of the
  //                            foreign one cannot be removed
  std::error_code acquire(const std::filesystem::path& folder, std::filesystem::path& failed,
                          bool replaceForeign = false);
  // The process id the holder wrote into the lock file, as the last acquire
  // that met a held lock read it; "unknown" when none was written yet.
  const std::string& holder() const { return holder_; }
  // Removes the lock file -- when its path still names the file held, not
  // an entry that took its place -- and releases the lock; no effect when
  // not held.
  void release();
  bool held() const { return file_.isOpen(); }

 private:
  migrel::FileSystem& files_;
  migrel::LockFile file_;
  std::filesystem::path path_;
  std::string holder_;
};

// The error of DestinationLock::acquire when another process holds the lock.
std::error_code lockHeldError();

// The error of DestinationLock::acquire when the lock file was removed or
// replaced after each of its attempts to lock it; its message() says so.
std::error_code lockFileChangingError();

}  // namespace migrel
