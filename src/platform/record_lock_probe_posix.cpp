#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/record_lock_probe.h"

namespace migrel {

std::optional<std::int64_t> otherLockHolder(const std::filesystem::path& file, std::uint64_t offset,
                                            std::uint64_t length, std::error_code& error,
                                            HeldLock kind) {
  error.clear();
  // Non-blocking, so that a FIFO put in the file's place cannot hold the
  // opening up.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error.assign(errno, std::generic_category());
    return std::nullopt;
  }
  struct flock query {};
  // A write lock conflicts with every lock another process holds, a read
  // lock only with write locks.
  query.l_type = kind == HeldLock::Any ? F_WRLCK : F_RDLCK;
  query.l_whence = SEEK_SET;
  query.l_start = static_cast<off_t>(offset);
  query.l_len = static_cast<off_t>(length);
  const int result = ::fcntl(fd, F_GETLK, &query);
  const int failure = errno;
  ::close(fd);
  if (result != 0) {
    error.assign(failure, std::generic_category());
    return std::nullopt;
  }
  if (query.l_type == F_UNLCK) return std::nullopt;
  return query.l_pid > 0 ? static_cast<std::int64_t>(query.l_pid) : 0;
}

}  // namespace migrel
