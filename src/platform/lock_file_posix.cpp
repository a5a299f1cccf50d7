#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/lock_file.h"

namespace migrel {
namespace {

std::error_code lastError() {
  return {errno, std::generic_category()};
}

int fdOf(const FileHandle& file) {
  return static_cast<int>(file.native());
}

}  // namespace

LockFile LockFile::open(const std::filesystem::path& file, std::error_code& error) {
  constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
  int fd = -1;
  // An entry removed between the two opens (a holder lets go) is created
  // afresh on the next round.
  for (int round = 0; round < 3 && fd < 0; ++round) {
    fd = ::open(file.c_str(), kFlags | O_CREAT | O_EXCL, 0644);
    // Non-blocking: a pipe of that name must not hold the open up.
    if (fd < 0 && errno == EEXIST) fd = ::open(file.c_str(), kFlags | O_NONBLOCK);
    if (fd < 0 && errno != ENOENT) break;
  }
  if (fd < 0) {
    // A link (ELOOP under O_NOFOLLOW), a folder or a socket.
    error = errno == ELOOP || errno == EISDIR || errno == ENXIO ? notALockFileError() : lastError();
    return {};
  }
  LockFile lock{FileHandle(fd)};
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = lastError();
    return {};
  }
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1) {
    error = notALockFileError();
    return {};
  }
  error.clear();
  return lock;
}

LockFile::Holder LockFile::probe(const std::filesystem::path& file, std::error_code& error) {
  error.clear();
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return Holder::None;
    error = lastError();
    return Holder::Unknown;
  }
  FileHandle handle(fd);
  if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
    ::flock(fd, LOCK_UN);
    return Holder::Free;
  }
  if (errno == EWOULDBLOCK) return Holder::Held;
  error = lastError();
  return Holder::Unknown;
}

LockFile::Lock LockFile::tryLock(std::error_code& error) {
  // flock, not fcntl locks: those belong to the process, and any close of the
  // file by another part of it would drop them.
  if (::flock(fdOf(file_), LOCK_EX | LOCK_NB) == 0) {
    error.clear();
    return Lock::Taken;
  }
  error = lastError();
  return errno == EWOULDBLOCK ? Lock::Busy : Lock::Failed;
}

std::string LockFile::readHead() const {
  char buffer[32] = {};
  const ssize_t got = ::pread(fdOf(file_), buffer, sizeof buffer - 1, 0);
  return std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
}

std::error_code LockFile::replaceContent(std::string_view text) {
  if (::ftruncate(fdOf(file_), 0) != 0) return lastError();
  const ssize_t written = ::pwrite(fdOf(file_), text.data(), text.size(), 0);
  if (written < 0) return lastError();
  if (static_cast<std::size_t>(written) != text.size()) {
    return std::make_error_code(std::errc::io_error);
  }
  return {};
}

bool LockFile::isNamed(const std::filesystem::path& file) const {
  struct stat held {};
  struct stat named {};
  return ::fstat(fdOf(file_), &held) == 0 && ::lstat(file.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace migrel
