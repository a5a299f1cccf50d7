#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/beneath_folder.h"
#include "platform/file_handle.h"
#include "private/beneath_walk.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;

std::error_code errnoError() {
  return {errno, std::generic_category()};
}

// Opens the one part `name` in folder `at` without following it: with
// O_PATH the kernel would hand out the link itself, so a link is refused
// here as openat2 refuses it.
int openPartNoFollow(int at, const char* name, int flags, mode_t mode) {
  if ((flags & O_PATH) == 0) return ::openat(at, name, flags | O_NOFOLLOW | O_CLOEXEC, mode);
  const int fd = ::openat(at, name, (flags & ~O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  int refusal = 0;
  if (::fstat(fd, &info) != 0) {
    refusal = errno;
  } else if (S_ISLNK(info.st_mode)) {
    refusal = ELOOP;
  } else if ((flags & O_DIRECTORY) != 0 && !S_ISDIR(info.st_mode)) {
    refusal = ENOTDIR;
  }
  if (refusal == 0) return fd;
  ::close(fd);
  errno = refusal;
  return -1;
}

// The fallback of openat2: one part at a time, each folder opened for
// walking only (O_PATH), none of them followed when it is a link.
int openPartByPart(int folder, const fs::path& part, int flags, mode_t mode) {
  std::vector<std::string> parts;
  for (const fs::path& p : part) {
    if (p == "..") {
      errno = EXDEV;  // what RESOLVE_BENEATH answers for a way out
      return -1;
    }
    if (p != "." && !p.empty()) parts.push_back(p.string());
  }
  if (parts.empty()) parts.emplace_back(".");
  FileHandle walked;  // the folder reached so far, when it is not `folder`
  int at = folder;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const int next = openPartNoFollow(at, parts[i].c_str(), O_PATH | O_DIRECTORY, 0);
    if (next < 0) return -1;
    walked = FileHandle(next);
    at = next;
  }
  return openPartNoFollow(at, parts.back().c_str(), flags, mode);
}

}  // namespace

int openBeneath(int folder, const fs::path& part, int flags, mode_t mode, BeneathWalk walk) {
#ifdef SYS_openat2
  if (walk == BeneathWalk::kKernel) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    // openat2 refuses a mode without a file to create.
    how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    // EAGAIN: a rename elsewhere on the file system raced the walk, which
    // the kernel could not tell safe; tried again a few times, then the
    // error stands.
    long fd = -1;
    for (int attempt = 0; attempt < 8; ++attempt) {
      fd = ::syscall(SYS_openat2, folder, part.c_str(), &how, sizeof how);
      if (fd >= 0 || errno != EAGAIN) break;
    }
    if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
  }
#endif
  return openPartByPart(folder, part, flags, mode);
}

int openFolderAbove(int folder, const fs::path& part, BeneathWalk walk) {
  const fs::path above = part.parent_path();
  return openBeneath(folder, above.empty() ? fs::path(".") : above, O_PATH | O_DIRECTORY, 0, walk);
}

namespace {

// The part of `entry` below the folder held, refused (EINVAL) when it is
// none or the folder itself; runs the hold's hook. The folder above it
// opened into `above`.
std::error_code reachBeneath(const HeldFolder& held, const fs::path& entry, fs::path& part,
                             FileHandle& above) {
  part = held.partBelow(entry);
  if (part.empty() || part == ".") return std::make_error_code(std::errc::invalid_argument);
  held.beforeEntry(entry);
  const int fd = openFolderAbove(static_cast<int>(held.handle().native()), part, held.walk());
  if (fd < 0) return errnoError();
  above = FileHandle(fd);
  return {};
}

// Writes all of `bytes` into `fd` in one write; a short write is EIO.
std::error_code writeWhole(int fd, std::string_view bytes) {
  const ssize_t written = ::write(fd, bytes.data(), bytes.size());
  if (written < 0) return errnoError();
  if (static_cast<std::size_t>(written) != bytes.size()) {
    return std::make_error_code(std::errc::io_error);
  }
  return {};
}

}  // namespace

std::error_code createFolderBeneath(const HeldFolder& held, const fs::path& folder) {
  fs::path part;
  FileHandle above;
  if (const std::error_code error = reachBeneath(held, folder, part, above)) return error;
  const int at = static_cast<int>(above.native());
  const std::string name = part.filename().string();
  if (::mkdirat(at, name.c_str(), 0777) == 0) return {};
  const std::error_code error = errnoError();
  struct stat info {};
  if (errno == EEXIST && ::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(info.st_mode)) {
    return {};
  }
  return error;
}

std::error_code writeFileBeneath(const HeldFolder& held, const fs::path& file,
                                 std::string_view bytes) {
  fs::path part;
  FileHandle above;
  if (const std::error_code error = reachBeneath(held, file, part, above)) return error;
  const int fd = openPartNoFollow(static_cast<int>(above.native()), part.filename().c_str(),
                                  O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return errnoError();
  std::error_code result = writeWhole(fd, bytes);
  if (::close(fd) != 0 && !result) result = errnoError();
  return result;
}

std::error_code removeBeneath(const HeldFolder& held, const fs::path& entry) {
  fs::path part;
  FileHandle above;
  if (const std::error_code error = reachBeneath(held, entry, part, above)) {
    return error == std::errc::no_such_file_or_directory ? std::error_code() : error;
  }
  const int at = static_cast<int>(above.native());
  const std::string name = part.filename().string();
  // unlinkat never follows a link; a folder answers EISDIR and is removed
  // as a folder.
  int result = ::unlinkat(at, name.c_str(), 0);
  if (result != 0 && errno == EISDIR) result = ::unlinkat(at, name.c_str(), AT_REMOVEDIR);
  if (result != 0 && errno != ENOENT) return errnoError();
  return {};
}

std::error_code replaceFileBeneath(const HeldFolder& held, const fs::path& file,
                                   std::string_view bytes) {
  fs::path part;
  FileHandle above;
  if (const std::error_code error = reachBeneath(held, file, part, above)) return error;
  const int at = static_cast<int>(above.native());
  const std::string name = part.filename().string();
  const std::string temporary = name + "." + std::to_string(::getpid()) + ".tmp";
  const int fd =
      ::openat(at, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return errnoError();
  std::error_code result = writeWhole(fd, bytes);
  if (!result && ::fsync(fd) != 0) result = errnoError();
  if (::close(fd) != 0 && !result) result = errnoError();
  if (!result && ::renameat(at, temporary.c_str(), at, name.c_str()) != 0) result = errnoError();
  if (result) ::unlinkat(at, temporary.c_str(), 0);
  return result;
}

}  // namespace migrel
