#include "conversion/destination_lock.h"

#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace migrel {
namespace {

// The process id written in the lock file, or "unknown" before it was written.
std::string holderOf(int fd) {
  char buffer[32] = {};
  const ssize_t got = pread(fd, buffer, sizeof buffer - 1, 0);
  std::string text(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text.empty() ? std::string("unknown") : text;
}

}  // namespace

DestinationLock::~DestinationLock() {
  release();
}

DestinationLock::Outcome DestinationLock::acquire(const std::filesystem::path& folder,
                                                  std::string& failure) {
  release();
  const std::filesystem::path file = folder / kFileName;
  // A holder removes the file before it lets go: a file locked after that is
  // no longer the one in the folder, and the lock is taken again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::error_code error;
    const int fd = files_.openOrCreate(file, error);
    if (fd < 0) {
      failure = fmt::format("{}: {}", file.string(), error.message());
      return Outcome::Failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      const bool inUse = error == EWOULDBLOCK;
      failure = inUse ? fmt::format("Another conversion into this folder is running (process {}).",
                                    holderOf(fd))
                      : fmt::format("{}: {}", file.string(), std::strerror(error));
      close(fd);
      return inUse ? Outcome::InUse : Outcome::Failed;
    }
    struct stat locked {};
    struct stat named {};
    if (fstat(fd, &locked) == 0 && stat(file.c_str(), &named) == 0 &&
        locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
      const std::string pid = fmt::format("{}\n", getpid());
      if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) < 0) {
        // The lock holds without the id; a second run then names no process.
      }
      fd_ = fd;
      file_ = file;
      return Outcome::Taken;
    }
    close(fd);
  }
  failure = fmt::format("{}: the lock file keeps changing", file.string());
  return Outcome::Failed;
}

void DestinationLock::release() {
  if (fd_ < 0) return;
  files_.remove(file_);
  close(fd_);
  fd_ = -1;
  file_.clear();
}

}  // namespace migrel
