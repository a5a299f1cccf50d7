#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_system.h"
#include "private/beneath_file_system.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;

std::error_code lastError() {
  return {errno, std::generic_category()};
}

class StandardFileSystem final : public BeneathFileSystem {
 public:
  std::error_code createFolder(const fs::path& folder) override {
    std::error_code ec;
    fs::create_directory(folder, ec);
    return ec;
  }

  std::error_code createFolders(const fs::path& folder) override {
    std::error_code ec;
    fs::create_directories(folder, ec);
    return ec;
  }

  std::error_code remove(const fs::path& entry) override {
    std::error_code ec;
    fs::remove(entry, ec);
    return ec;
  }

  std::error_code writeFile(const fs::path& file, std::string_view bytes) override {
    const int fd =
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return lastError();
    std::error_code result;
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      result = lastError();
    } else if (static_cast<std::size_t>(written) != bytes.size()) {
      // A short write, say 4 of 10 bytes, sets no errno, so the error is made here.
      result = std::make_error_code(std::errc::io_error);
    }
    // Closed on every path; a close error counts only if the write succeeded, so the first failure
    // is the one reported.
    if (::close(fd) != 0 && !result) result = lastError();
    return result;
  }

  LockFile openOrCreate(const fs::path& file, std::error_code& error) override {
    return LockFile::open(file, error);
  }
};

// Opens `entry` for reading and hands its descriptor to `flush` (syncfs,
// fsync): the first failure, of the open, the flush or the close.
std::error_code flushThrough(const fs::path& entry, int (*flush)(int)) {
  const int fd = ::open(entry.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return lastError();
  std::error_code result;
  if (flush(fd) != 0) result = lastError();
  if (::close(fd) != 0 && !result) result = lastError();
  return result;
}

}  // namespace

std::error_code FileSystem::flushToDisk(const fs::path& entry,
                                        const std::set<fs::path>& /*flushedAhead*/) {
  // One call flushes the whole file system: nothing to pass over.
  return flushThrough(entry, ::syncfs);
}

bool FileSystem::flushesFileByFile() const {
  return false;  // syncfs: one call, however many files
}

std::error_code FileSystem::flushFile(const fs::path& file) {
  return flushThrough(file, ::fsync);
}

std::error_code FileSystem::makeRemovable(const fs::path&) {
  return {};
}

FileSystem& FileSystem::standard() {
  static StandardFileSystem instance;
  return instance;
}

}  // namespace migrel
