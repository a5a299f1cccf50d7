// A folder held open for as long as a run writes into it, so that the run
// can tell, before it creates or opens anything through the folder's path,
// whether that path still leads to the folder whose checks passed: a folder
// moved away or removed, or replaced (itself or a folder above it) by a
// symbolic link, a junction or another folder, is no longer the one held.
//
// The folder is the one the path leads to when it is held, links followed
// (a destination may be configured as a link to its folder), and later looks
// follow links too.
//
// What is created, opened or removed below the folder goes through the hold
// itself (beneath_folder.h, and SQLite through sqliteVfsName()), so that a
// swap right after a look at the path cannot lead a write elsewhere.
//
// POSIX: a descriptor on the folder, opened with O_DIRECTORY; the folder's
// identity (device, inode) is taken from the descriptor. Entries below it
// are reached through the descriptor, no link followed on the way.
// Windows: a handle on the folder opened without FILE_SHARE_DELETE, so that
// where the file system enforces sharing (NTFS) the folder cannot be renamed,
// removed or replaced while it is held; the identity (volume serial number,
// file index) comes from the handle. Entries below it are reached by their
// paths.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>

#include "platform/entry_identity.h"
#include "platform/file_handle.h"

namespace migrel {

class HeldFolderVfs;

// How the parts of a path below a folder held are walked on POSIX: by the
// kernel in one call (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS),
// falling back to part by part where the kernel lacks it (ENOSYS), or part
// by part always (openat with O_NOFOLLOW for each part: what the fallback
// does, chosen by tests). Both refuse a link as any part (ELOOP) and a part
// that is no folder (ENOTDIR). No effect on Windows.
enum class BeneathWalk { kKernel, kPartByPart };

class HeldFolder {
 public:
  // Holds nothing.
  HeldFolder();
  // Releases what is held.
  ~HeldFolder();
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  // Lets go of what was held (as release() does), then holds the folder
  // `folder` leads to (links followed). An entry that is no folder (ENOTDIR)
  // or is missing is an error, and nothing is held.
  std::error_code hold(const std::filesystem::path& folder);
  // Holds nothing afterwards. Every SQLite connection opened through
  // sqliteVfsName() must have been closed before.
  void release();

  bool isHeld() const { return handle_.isOpen(); }
  // The path the folder was held by; empty when nothing is held.
  const std::filesystem::path& path() const { return path_; }

  // True when path() leads, now, to the folder held (links followed); false
  // when it leads to something else or nothing. True when nothing is held
  // (there is nothing to compare). One look at the path, no open.
  bool isStillAtItsPath() const;

  // The part of `entry` below path(), compared by their text made absolute
  // (lexically: "." and ".." resolved, no link looked at): "2024-03-20/hpf"
  // for path() / "2024-03-20" / "hpf", "." for path() itself. Empty when
  // `entry` lies elsewhere or nothing is held.
  std::filesystem::path partBelow(const std::filesystem::path& entry) const;

  // The name of the SQLite VFS through which a connection opens files below
  // the folder, its journals, logs and shared-memory files included, so that
  // they are created and opened beneath the folder held and never through a
  // link; it hands the rest to the VFS that was the default when the folder
  // was held. Null when nothing is held and on Windows (where the folder
  // held cannot be renamed or replaced, and SQLite opens by path).
  const char* sqliteVfsName() const;

  // The descriptor (POSIX) or handle (Windows) on the folder held.
  const FileHandle& handle() const { return handle_; }

  // How entries below the folder are walked (POSIX); kKernel unless set.
  BeneathWalk walk() const { return walk_; }
  void setWalk(BeneathWalk walk) { walk_ = walk; }

  // Test seam: `hook` runs with the whole path of every entry right before
  // it is created, opened or removed below the folder (by beneath_folder.h
  // or SQLite through sqliteVfsName()), after every look at the path, so a
  // test can swap a folder at exactly that moment. Set before the writing
  // begins; empty to run none.
  void runBeforeEachEntry(std::function<void(const std::filesystem::path&)> hook) {
    beforeEntry_ = std::move(hook);
  }
  // Runs the hook of runBeforeEachEntry, if any, for `entry`.
  void beforeEntry(const std::filesystem::path& entry) const {
    if (beforeEntry_) beforeEntry_(entry);
  }

 private:
  FileHandle handle_;
  std::filesystem::path path_;
  EntryIdentity identity_;
  BeneathWalk walk_ = BeneathWalk::kKernel;
  std::function<void(const std::filesystem::path&)> beforeEntry_;
  std::unique_ptr<HeldFolderVfs> vfs_;  // POSIX: registered while the folder is held
};

}  // namespace migrel
