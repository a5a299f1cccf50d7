/*
 * Classifies an entry by the mode bits from a single stat or lstat call.
 */
#include <sys/stat.h>

#include <cerrno>

#include "platform/entry_kind.h"

namespace migrel {

EntryKind entryKindOf(const std::filesystem::path& path, bool followLinks) {
  struct stat info {};
  if ((followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) {
    // ENOTDIR means a parent in the path is not a folder, so nothing can have that name; other
    // errors, such as EACCES, leave the question open.
    return errno == ENOENT || errno == ENOTDIR ? EntryKind::Missing : EntryKind::Other;
  }
  if (S_ISLNK(info.st_mode)) return EntryKind::Link;
  if (S_ISREG(info.st_mode)) return EntryKind::RegularFile;
  if (S_ISDIR(info.st_mode)) return EntryKind::Folder;
  if (S_ISFIFO(info.st_mode)) return EntryKind::Fifo;
  if (S_ISCHR(info.st_mode)) return EntryKind::CharacterDevice;
  if (S_ISBLK(info.st_mode)) return EntryKind::BlockDevice;
  if (S_ISSOCK(info.st_mode)) return EntryKind::Socket;
  return EntryKind::Other;
}

}  // namespace migrel
