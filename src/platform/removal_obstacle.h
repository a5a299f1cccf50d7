// What would stop this process from removing an entry, foreseen without
// removing anything: asked of every entry before a folder is emptied, so that
// an emptying that would stop half-way is refused before its first deletion.
#pragma once

#include <filesystem>
#include <string_view>

namespace migrel {

enum class RemovalObstacle {
  None,
  // The immutable or append-only attribute of the entry (POSIX; chattr +i,
  // +a): not even the superuser removes it.
  Attribute,
  // The same attribute of the folder holding it: its entries stay.
  FolderAttribute,
  // No permission to remove entries of the folder holding it (POSIX: write
  // and search permission, the sticky bit), or to delete it (Windows).
  NoPermission,
  // Another program holds it open without sharing its deletion (Windows).
  InUse,
  // The read-only attribute (Windows): FileSystem::makeRemovable clears it.
  ReadOnly,
  // A link that the system opens as what it leads to, so that removing it
  // would remove what it leads to instead (Wine with a symbolic link of the
  // host system).
  InseparableLink,
  // It cannot be examined.
  Unexamined,
};

// What would stop this process from removing `entry` now (a link itself,
// never followed). None also when `entry` does not exist. A forecast: what
// changes afterwards (another program opening the file) still fails the
// removal itself.
RemovalObstacle removalObstacleOf(const std::filesystem::path& entry);

// The obstacle as a message says it after the entry's path: "has the
// immutable or append-only attribute", "is open in another program", ...;
// empty for None.
std::string_view removalObstacleText(RemovalObstacle obstacle);

}  // namespace migrel
