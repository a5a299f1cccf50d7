#include "platform/free_space.h"

namespace migrel {

// The standard library asks each system in its own way (statvfs,
// GetDiskFreeSpaceExW), so one file serves every system.
std::optional<std::uintmax_t> availableBytes(const std::filesystem::path& path,
                                             std::error_code& error) {
  // The Windows library makes the path absolute with the throwing call, even
  // in this non-throwing form: an empty path would end the program there.
  if (path.empty()) {
    error = std::make_error_code(std::errc::invalid_argument);
    return std::nullopt;
  }
  const std::filesystem::space_info space = std::filesystem::space(path, error);
  if (error) return std::nullopt;
  return space.available;
}

}  // namespace migrel
