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
  //   lockEntryMountPointError()   with `replaceForeign`: the foreign entry
  //                                is a mount point, not removed
  //   lockEntryUnremovableError()  with `replaceForeign`: the foreign entry
  //                                is a folder holding a mount point or an
  //                                entry that cannot be removed (see
  //                                inspectDestination), not removed
  //   the system's error       the lock file cannot be made or locked, or
  //                            (with `replaceForeign`) an entry of the
  //                            foreign one cannot be removed
  std::error_code acquire(const std::filesystem::path& folder, std::filesystem::path& failed,
                          bool replaceForeign = false);
  // The process id the holder wrote into the lock file, as the last acquire
  // that met a held lock read it; "unknown" when none was written yet.
  const std::string& holder() const { return holder_; }
  // What `folder`'s lock file says, looked at without creating or changing
  // it (LockFile::probe).
  struct Look {
    enum class State {
      None,     // no lock file: no conversion into the folder runs or was cut short
      Held,     // a conversion into the folder runs now
      Left,     // a lock file that nobody holds: its conversion ended without letting go
      Unknown,  // the lock file cannot be looked at; `problem` names it and says why
    };
    State state = State::None;
    std::string holder;  // the process id the file holds ("unknown" when none)
    std::string problem;
  };
  static Look look(const std::filesystem::path& folder);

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
// The foreign entry of the lock file's name is a mount point (see acquire).
std::error_code lockEntryMountPointError();
// The foreign entry of the lock file's name is a folder that cannot be
// removed whole (see acquire).
std::error_code lockEntryUnremovableError();

}  // namespace migrel
