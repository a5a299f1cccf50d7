// Emptying the destination folder before a conversion fills it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <system_error>

#include "platform/file_system.h"

namespace migrel {

// Removes every entry directly inside `folder` through `files`, each with
// everything below it and without following links, except the entry named
// `keep` (none when it is empty); the folder itself stays. Stops at the
// first entry that cannot be removed -- those removed before stay removed --
// and returns its error with its path in `failed`; when `folder` cannot be
// listed, `failed` is the folder. Afterwards the folder is listed again: an
// entry still there (besides `keep`) fails with directory_not_empty naming
// it. An empty error means the folder is empty.
// `removed`, when given, is called after each entry directly inside `folder`
// with how many of them are gone and how many there were to remove.
using EmptyingProgress = std::function<void(std::size_t removed, std::size_t total)>;
std::error_code emptyFolder(const std::filesystem::path& folder, migrel::FileSystem& files,
                            const std::filesystem::path& keep, std::filesystem::path& failed,
                            const EmptyingProgress& removed = {});

}  // namespace migrel
