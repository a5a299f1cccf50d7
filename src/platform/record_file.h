// The files the user names for the records of a run (the log of --log, the
// summary of --summary). Both are written without following a symbolic link
// as the last part of their path: a link there is refused (ELOOP), so a
// record never lands in a file it merely points to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/file_handle.h"

namespace migrel {

// A file written at its end.
class AppendFile {
 public:
  // Holds no file. Going, an AppendFile closes its file; it can be moved,
  // not copied.
  AppendFile() = default;

  // Opens `file` for appending, creating it when it is missing (readable by
  // all, writable by its owner); not inherited by child processes. Holds no
  // file, and `error` says why, on failure.
  static AppendFile open(const std::filesystem::path& file, std::error_code& error);

  bool isOpen() const { return file_.isOpen(); }

  // Appends all of `bytes`; the first error of the writes.
  std::error_code append(std::string_view bytes);

  // Closes the file; no effect when none is open.
  void close() { file_.close(); }

 private:
  explicit AppendFile(FileHandle file) : file_(std::move(file)) {}

  FileHandle file_;
};

// A file whose whole content is written once, at the end, so that it is never
// seen half-written: the content goes into a new file beside it,
// "<name>.<process id>.tmp", made when it is written and then renamed over
// it. A run that ends before (also a killed one) leaves the file as it was
// (or missing), never empty, and nothing beside it. An entry that
// is neither a regular file nor a link (a device such as /dev/full, a pipe)
// cannot be replaced and is written directly.
class ReplacedFile {
 public:
  // Holds no file.
  ReplacedFile() = default;
  // Removes the file beside it when commit did not rename it.
  ~ReplacedFile();
  ReplacedFile(ReplacedFile&& other) noexcept;
  ReplacedFile& operator=(ReplacedFile&& other) noexcept;

  // Prepares replacing `file`: learns that the file beside it can be created
  // (creates it exclusively and removes it again), or opens a device or pipe
  // of that name for writing. Holds no file, and
  // `error` says why, on failure (ELOOP for a link as the last part).
  static ReplacedFile open(const std::filesystem::path& file, std::error_code& error);

  bool isOpen() const { return file_.isOpen() || !temporary_.empty(); }

  // Writes `bytes` as the file's whole content: into the file beside it,
  // created now,
  // flushed to disk, then renamed over `file`; or straight into the device
  // or pipe. The first error of these steps; the file beside it is removed
  // then. Holds no file afterwards.
  std::error_code commit(std::string_view bytes);

 private:
  // Closes the file and removes an uncommitted file beside `target_`.
  void discard();

  FileHandle file_;
  std::filesystem::path target_;
  std::filesystem::path temporary_;  // empty when written directly
};

}  // namespace migrel
