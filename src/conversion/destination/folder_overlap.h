// Whether two storage folders are the same or one lies inside the other.
#pragma once

#include <filesystem>
#include <string>

namespace migrel {

// Compares the folders after resolving them as the file system would: relative
// paths against the current folder, symbolic links and "." / ".." of the parts
// that exist. An empty path stands for the current folder. True when they are
// the same folder or one contains the other.
bool foldersOverlap(const std::filesystem::path& a, const std::filesystem::path& b);

// How `destination` overlaps `source` as foldersOverlap compares them, as a
// line naming the destination: "<destination>: is the source storage
// folder", "...: lies inside the source storage folder" or "...: contains the
// source storage folder"; empty when they do not overlap.
std::string overlapWithSource(const std::filesystem::path& source,
                              const std::filesystem::path& destination);

}  // namespace migrel
