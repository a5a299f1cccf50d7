// The entries this program itself creates, writes or removes on disk outside
// SQLite -- the destination folder and its parents, day folders and their
// "hpf" files, the destination's lock file, and every removal (emptying the
// destination, data files with their companions, day folders) -- go through
// one FileSystem object. Tests hand in one that fails a chosen operation;
// everyone else uses FileSystem::standard(). Reading (existence tests,
// listings, file contents) does not go through it.
//
// Errors are std::error_code values holding the system's error numbers;
// their message() is the system's text for them.
#pragma once

#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>

#include "platform/lock_file.h"

namespace migrel {

class HeldFolder;

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The implementation over the operating system. Stateless and thread-safe;
  // it lives as long as the process.
  static FileSystem& standard();

  // Creates the one folder `folder`; its parent must exist. A folder that
  // exists already is no error.
  virtual std::error_code createFolder(const std::filesystem::path& folder) = 0;

  // Creates `folder` with every missing folder above it. A folder that exists
  // already is no error.
  virtual std::error_code createFolders(const std::filesystem::path& folder) = 0;

  // Removes one entry: a file, a link (never its target) or an empty folder.
  // An entry that does not exist is no error.
  virtual std::error_code remove(const std::filesystem::path& entry) = 0;

  // Creates `file`, or truncates an existing one, and writes `bytes` into it
  // in one write; a short write is EIO. A link as the last part of the path
  // is refused (ELOOP), never written through. The file is closed before
  // returning.
  virtual std::error_code writeFile(const std::filesystem::path& file, std::string_view bytes) = 0;

  // Opens `file` for reading and writing, creating it exclusively when it is
  // missing (LockFile::open); an entry that is not a regular file with
  // exactly one link is refused (notALockFileError). An unopened LockFile
  // and `error` on failure.
  virtual LockFile openOrCreate(const std::filesystem::path& file, std::error_code& error) = 0;
  // The operations above for an entry below the folder `held` holds (may be
  // null): the standard implementation does them through the hold
  // (beneath_folder.h), so that a folder swapped for a link on the way is
  // never written through; without a hold, and unless overridden, they are
  // the operations above on the path (what a test's file system sees).
  virtual std::error_code createFolderBelow(const HeldFolder* held,
                                            const std::filesystem::path& folder);
  virtual std::error_code writeFileBelow(const HeldFolder* held, const std::filesystem::path& file,
                                         std::string_view bytes);
  virtual std::error_code removeBelow(const HeldFolder* held, const std::filesystem::path& entry);
  virtual std::error_code replaceFileBelow(const HeldFolder* held,
                                           const std::filesystem::path& file,
                                           std::string_view bytes);

  // Makes `entry` (a link itself, never followed) removable where an
  // attribute of its own forbids it: clears the read-only attribute on
  // Windows; nothing to do on POSIX, where a file's own permissions do not
  // keep it in its folder. The standard implementation unless overridden.
  virtual std::error_code makeRemovable(const std::filesystem::path& entry);

  // Makes `bytes` the whole content of `file` so that it is never seen
  // half-written: written into a new file beside it, flushed to disk and
  // renamed over it (ReplacedFile of record_file.h). The standard
  // implementation unless overridden.
  virtual std::error_code replaceFile(const std::filesystem::path& file, std::string_view bytes);

  // Writes everything the file system holding the existing entry `entry` has
  // in memory to its disk and waits for it (what a program wrote through any
  // file of it, SQLite's included). Where that goes file by file (Windows),
  // the files in `flushedAhead` -- flushed by flushAhead and not written
  // since, the caller vouches -- are passed over. The standard
  // implementation unless overridden.
  virtual std::error_code flushToDisk(const std::filesystem::path& entry,
                                      const std::set<std::filesystem::path>& flushedAhead);

  // True where flushToDisk of a folder flushes every file below it one by
  // one (Windows, where flushing a whole volume takes administrator rights),
  // so that files flushed ahead with flushFile while a program still writes
  // others spare it that work at the end; false where it is one call for the
  // whole file system (POSIX). The standard implementation unless overridden.
  virtual bool flushesFileByFile() const;

  // Writes what the system holds in memory of the regular file `file` to
  // its disk and waits for it. Safe to call from any thread. The standard
  // implementation unless overridden.
  virtual std::error_code flushFile(const std::filesystem::path& file);

 protected:
  FileSystem() = default;
  FileSystem(const FileSystem&) = default;
  FileSystem& operator=(const FileSystem&) = default;
};

// Removes `entry` through `files`: a folder (not a link to one, nor a
// junction: EntryKind without following links) with everything below it,
// deepest entries first, else the entry alone. Stops at
// the first entry that cannot be removed or listed, leaving what was removed
// before it removed, and returns its error with its path in `failed`. An
// entry that does not exist is no error.
std::error_code removeTree(FileSystem& files, const std::filesystem::path& entry,
                           std::filesystem::path& failed);

}  // namespace migrel
