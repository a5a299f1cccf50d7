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
// POSIX: a descriptor on the folder, opened with O_DIRECTORY; the folder's
// identity (device, inode) is taken from the descriptor.
// Windows: a handle on the folder opened without FILE_SHARE_DELETE, so that
// where the file system enforces sharing (NTFS) the folder cannot be renamed,
// removed or replaced while it is held; the identity (volume serial number,
// file index) comes from the handle.
#pragma once

#include <filesystem>
#include <system_error>

#include "platform/entry_identity.h"
#include "platform/file_handle.h"

namespace migrel {

class HeldFolder {
 public:
  // Holds nothing.
  HeldFolder() = default;
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  // Lets go of what was held, then holds the folder `folder` leads to (links
  // followed). An entry that is no folder (ENOTDIR) or is missing is an
  // error, and nothing is held.
  std::error_code hold(const std::filesystem::path& folder);
  // Holds nothing afterwards.
  void release();

  bool isHeld() const { return handle_.isOpen(); }
  // The path the folder was held by; empty when nothing is held.
  const std::filesystem::path& path() const { return path_; }

  // True when path() leads, now, to the folder held (links followed); false
  // when it leads to something else or nothing. True when nothing is held
  // (there is nothing to compare). One look at the path, no open.
  bool isStillAtItsPath() const;

 private:
  FileHandle handle_;
  std::filesystem::path path_;
  EntryIdentity identity_;
};

}  // namespace migrel
