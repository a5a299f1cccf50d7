// Emptying the destination folder before a conversion fills it.
#pragma once

#include <filesystem>
#include <functional>

namespace migrel {

// Removes one entry of a folder that is being emptied (a file, a link or a
// whole folder tree). Returns false when it could not.
using EntryRemover = std::function<bool(const std::filesystem::path&)>;

// The remover used outside tests: std::filesystem::remove_all without
// following links.
bool removeEntry(const std::filesystem::path& entry);

// Removes every entry directly inside `folder` with `remove`; the folder
// itself stays. Stops at the first entry that cannot be removed (those
// removed before stay removed) or at an error of the enumeration, and then
// returns false.
bool emptyFolder(const std::filesystem::path& folder, const EntryRemover& remove = removeEntry);

}  // namespace migrel
