// POSIX only: the SQLite VFS of one folder held (HeldFolder::sqliteVfsName).
//
// It wraps the VFS that is the default when the folder is held (SQLite's
// "unix", or a test's VFS over it) and hands every call to it, files'
// methods included. What it adds: while one of its calls runs, the system
// calls through which SQLite's unix VFS opens, examines and removes files
// by name -- open, stat, access, unlink, replaced once in its table of
// system calls -- resolve a name below the folder's path beneath the
// folder's descriptor, no link followed (private/beneath_walk.h). So the
// database file, its journal, its -wal and -shm files and the folder opened
// to flush a new journal's entry are created and opened in the folder held,
// never through a link or a folder that took a place on the way. Other
// names, and the calls of every other connection, go to the system as they
// are. Its full path names are the names given, made absolute, links left
// as they are (SQLite's own would resolve them); a name outside the folder
// is refused (SQLITE_CANTOPEN).
#pragma once

#include <sqlite3.h>

#include <string>

#include "platform/held_folder.h"

namespace migrel {

class HeldFolderVfs {
 public:
  // Registers the VFS of `held` (not owned; it outlives this object) under a
  // name of its own.
  explicit HeldFolderVfs(const HeldFolder& held);
  // Unregisters it; no connection may use it any more.
  ~HeldFolderVfs();
  HeldFolderVfs(const HeldFolderVfs&) = delete;
  HeldFolderVfs& operator=(const HeldFolderVfs&) = delete;

  // The registered name; null when it could not be registered (SQLite's
  // "unix" VFS is missing), and then connections open by path as before.
  const char* name() const { return registered_ ? name_.c_str() : nullptr; }

 private:
  sqlite3_vfs vfs_{};  // its pAppData is this object
  sqlite3_vfs* next_ = nullptr;
  const HeldFolder& held_;
  std::string name_;
  bool registered_ = false;

  friend struct HeldFolderVfsCalls;
};

}  // namespace migrel
