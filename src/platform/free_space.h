// The room left on the disk that holds a folder, for the dry run's estimate.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

namespace migrel {

// The bytes an unprivileged process may still write on the file system that
// holds the existing entry `path`. Nothing, with `error` set, when it cannot
// be found out.
std::optional<std::uintmax_t> availableBytes(const std::filesystem::path& path,
                                             std::error_code& error);

}  // namespace migrel
