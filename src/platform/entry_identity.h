// Which file or folder a path names, independent of the path that names it:
// two paths name the same entry exactly when their identities are equal, so
// links, bind mounts and other names of one folder are seen for what they are.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace migrel {

// The device and the inode on POSIX; the volume serial number and the file
// index on Windows.
struct EntryIdentity {
  std::uint64_t device = 0;
  std::uint64_t object = 0;

  auto operator<=>(const EntryIdentity&) const = default;
};

// The identity of what `path` names; a link is followed unless `followLinks`
// is false (then the link itself is identified). Nothing when `path` names
// nothing or cannot be examined.
std::optional<EntryIdentity> entryIdentityOf(const std::filesystem::path& path,
                                             bool followLinks = true);

}  // namespace migrel
