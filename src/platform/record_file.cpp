#include "platform/record_file.h"

#include <utility>

namespace migrel {

// Owning and handing over are the same on every system; opening, writing
// and renaming are in the file of each system.
ReplacedFile::~ReplacedFile() {
  discard();
}

ReplacedFile::ReplacedFile(ReplacedFile&& other) noexcept
    : file_(std::move(other.file_)),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)) {
  other.temporary_.clear();
}

ReplacedFile& ReplacedFile::operator=(ReplacedFile&& other) noexcept {
  if (this != &other) {
    discard();
    file_ = std::move(other.file_);
    target_ = std::move(other.target_);
    temporary_ = std::move(other.temporary_);
    other.temporary_.clear();
  }
  return *this;
}

}  // namespace migrel
