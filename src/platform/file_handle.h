// The owner of one open file of the system's: a descriptor on POSIX, a
// HANDLE on Windows. The classes of this folder that hold a file open keep
// it in one, so that closing, moving and "nothing open" are written once.
#pragma once

#include <cstdint>
#include <system_error>
#include <utility>

namespace migrel {

class FileHandle {
 public:
  // Holds nothing.
  FileHandle() = default;
  // Takes `native`, an open file, into its care.
  explicit FileHandle(std::intptr_t native) : native_(native) {}
  // Closes the file.
  ~FileHandle() { close(); }
  FileHandle(FileHandle&& other) noexcept : native_(std::exchange(other.native_, kNone)) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) {
      close();
      native_ = std::exchange(other.native_, kNone);
    }
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  bool isOpen() const { return native_ != kNone; }
  // The system's value; meaningful only while isOpen().
  std::intptr_t native() const { return native_; }

  // Closes the file; the system's error of closing it, none when nothing
  // was open. Holds nothing afterwards either way.
  std::error_code close();

 private:
  // -1 is no descriptor on POSIX and INVALID_HANDLE_VALUE on Windows.
  static constexpr std::intptr_t kNone = -1;

  std::intptr_t native_ = kNone;
};

}  // namespace migrel
