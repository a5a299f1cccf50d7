#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/range_lock.h"

namespace migrel {

RangeLock::Outcome RangeLock::take(const std::filesystem::path& file, std::uint64_t offset,
                                   std::uint64_t length, std::error_code& error) {
  release();
  error.clear();
  // A write lock needs a descriptor open for writing. Non-blocking, so that
  // a FIFO put in the file's place cannot hold the opening up.
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error.assign(errno, std::generic_category());
    return Outcome::CannotLock;
  }
  FileHandle handle(fd);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  // An open-file-description lock, not a process's record lock: those go
  // with any close of the file by another part of this process (SQLite's
  // own, a look at the header), and they never keep this process's own
  // connections out.
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    const int failure = errno;
    error.assign(failure, std::generic_category());
    return failure == EAGAIN || failure == EACCES ? Outcome::HeldByOther : Outcome::CannotLock;
  }
  file_ = std::move(handle);
  return Outcome::Taken;
}

}  // namespace migrel
