/*
 * Puts file operations behind the FileSystem interface, with one implementation that works on the
 * real disk and reports failures as error codes. removeTree() deletes depth first, sending each
 * removal through the interface it is given, while it inspects and lists entries directly.
 */
#include "files/file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace syslog {
namespace {

namespace fs = std::filesystem;

// Must be called right after the failing call, before anything else can overwrite errno.
std::error_code lastError() {
  return {errno, std::generic_category()};
}

class StandardFileSystem final : public FileSystem {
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
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return lastError();
    std::error_code result;
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      result = lastError();
    } else if (static_cast<std::size_t>(written) != bytes.size()) {
      // A short write sets no errno, so it gets a code of its own: 4096 of 10000 bytes written is
      // an I/O error.
      result = std::make_error_code(std::errc::io_error);
    }
    // A close failure counts too, but does not replace an earlier write error.
    if (::close(fd) != 0 && !result) result = lastError();
    return result;
  }

  int openOrCreate(const fs::path& file, std::error_code& error) override {
    // Without O_TRUNC existing content is kept; O_NOFOLLOW refuses a symbolic link as the last
    // path component. The caller must close the descriptor.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    error = fd < 0 ? lastError() : std::error_code();
    return fd;
  }
};

}  // namespace

FileSystem& FileSystem::standard() {
  static StandardFileSystem instance;
  return instance;
}

std::error_code removeTree(FileSystem& files, const fs::path& entry, fs::path& failed) {
  std::error_code ec;
  // Does not follow links: a link to a folder is removed itself and its target stays.
  const fs::file_status status = fs::symlink_status(entry, ec);
  // Tested before ec, since a missing entry may set ec as well, yet counts as already removed.
  if (status.type() == fs::file_type::not_found) return {};
  if (ec) {
    failed = entry;
    return ec;
  }
  if (fs::is_directory(status)) {
    // Listed first, removed afterwards: a listing is not reliable while
    // entries disappear under it.
    std::vector<fs::path> children;
    for (fs::directory_iterator it(entry, ec), end; !ec && it != end; it.increment(ec)) {
      children.push_back(it->path());
    }
    if (ec) {
      failed = entry;
      return ec;
    }
    for (const fs::path& child : children) {
      // The innermost call has set `failed`; siblings removed before it stay removed.
      if (const std::error_code error = removeTree(files, child, failed)) return error;
    }
  }
  if (const std::error_code error = files.remove(entry)) {
    failed = entry;
    return error;
  }
  return {};
}

}  // namespace syslog
