#include "platform/free_space.h"

namespace migrel {

// The standard library asks each system in its own way (statvfs,
// GetDiskFreeSpaceExW), so one file serves every system.
std::optional<std::uintmax_t> availableBytes(const std::filesystem::path& path,
                                             std::error_code& error) {
  const std::filesystem::space_info space = std::filesystem::space(path, error);
  if (error) return std::nullopt;
  return space.available;
}

}  // namespace migrel
