#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/entry_kind.h"
#include "platform/process.h"
#include "platform/record_file.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;

std::error_code lastError() {
  return {errno, std::generic_category()};
}

int fdOf(const FileHandle& file) {
  return static_cast<int>(file.native());
}

// Writes all of `bytes` to `fd`, retrying after a partial write or a signal.
std::error_code writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    // A signal before any byte was written leaves the view unchanged, so the same bytes are tried
    // again.
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return lastError();
    // A write of zero bytes counts as an error, since repeating it could loop forever.
    if (written == 0) return std::make_error_code(std::errc::io_error);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

AppendFile AppendFile::open(const fs::path& file, std::error_code& error) {
  const int fd =
      ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
  if (fd < 0) {
    error = lastError();
    return {};
  }
  error.clear();
  return AppendFile(FileHandle(fd));
}

std::error_code AppendFile::append(std::string_view bytes) {
  return writeAll(fdOf(file_), bytes);
}

// Creates the file beside the target, which must not exist yet.
static FileHandle createTemporary(const fs::path& temporary, std::error_code& error) {
  const int fd = ::open(temporary.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
  if (fd < 0) {
    error = lastError();
    return {};
  }
  error.clear();
  return FileHandle(fd);
}

ReplacedFile ReplacedFile::open(const fs::path& file, std::error_code& error) {
  ReplacedFile replaced;
  replaced.target_ = file;
  const EntryKind kind = entryKindOf(file, false);
  if (kind == EntryKind::Link) {
    error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return {};
  }
  if (kind != EntryKind::Missing && kind != EntryKind::RegularFile) {
    // A device or pipe: written directly, not waiting for a reader of a pipe.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      error = lastError();
      return {};
    }
    replaced.file_ = FileHandle(fd);
    error.clear();
    return replaced;
  }
  fs::path temporary = file;
  temporary += "." + std::to_string(currentProcessId()) + ".tmp";
  // Made once to learn that it can be, and again at the commit: a run that
  // ends before leaves nothing beside the file.
  if (!createTemporary(temporary, error).isOpen()) return {};
  ::unlink(temporary.c_str());
  replaced.temporary_ = std::move(temporary);
  return replaced;
}

std::error_code ReplacedFile::commit(std::string_view bytes) {
  std::error_code error;
  if (!temporary_.empty()) {
    file_ = createTemporary(temporary_, error);
    if (error) {
      temporary_.clear();  // not ours: another entry took the name
      discard();
      return error;
    }
  }
  const int fd = fdOf(file_);
  error = writeAll(fd, bytes);
  if (!error && !temporary_.empty() && ::fsync(fd) != 0) error = lastError();
  if (const std::error_code closed = file_.close(); !error) error = closed;
  if (!error && !temporary_.empty()) {
    // rename replaces a link at the target's name, never what it points to.
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
      error = lastError();
    } else {
      temporary_.clear();
    }
  }
  discard();
  return error;
}

void ReplacedFile::discard() {
  file_.close();
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
}

}  // namespace migrel
