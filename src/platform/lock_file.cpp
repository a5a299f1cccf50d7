/*
 * Supplies the error for refused lock file entries, in a category of its own so that it carries
 * its own text.
 */
#include "platform/lock_file.h"

#include <string>

namespace migrel {
namespace {

class LockFileCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "lock file"; }
  std::string message(int) const override {
    return "not a regular file with a single link (a symbolic link, a folder, a file with other "
           "hard links, a pipe or a device)";
  }
};

}  // namespace

std::error_code notALockFileError() {
  static const LockFileCategory category;
  // The value is non-zero because an error_code of 0 tests as no error.
  return {1, category};
}

}  // namespace migrel
