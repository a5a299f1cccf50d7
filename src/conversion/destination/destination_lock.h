// An exclusive lock on a destination folder, so that one conversion at a time
// writes into it. A lock (LockFile) on a file inside the folder that holds
// the process id of the holder; the system releases it when the process ends.
#pragma once

#include <filesystem>
#include <string>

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

  enum class Outcome {
    Taken,
    InUse,   // another process holds the lock
    Failed,  // the lock file cannot be made or locked
  };
  // Takes the lock of the existing folder `folder` without waiting. On
  // InUse `failure` says "Another conversion into this folder is running
  // (process 1234).", on Failed it names the lock file and the system's
  // error text. The lock file must be a regular file with exactly one link
  // (LockFile::open); any other entry of its name (a symbolic link, a
  // hard-linked file, a folder, a pipe) is refused naming it, or, with
  // `replaceForeign`, removed (as emptying removes a foreign entry: a link,
  // never its target) and the lock file created anew.
  Outcome acquire(const std::filesystem::path& folder, std::string& failure,
                  bool replaceForeign = false);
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

  // Removes the lock file and releases the lock; no effect when not held.
  void release();
  bool held() const { return file_.isOpen(); }

 private:
  migrel::FileSystem& files_;
  migrel::LockFile file_;
  std::filesystem::path path_;
};

}  // namespace migrel
