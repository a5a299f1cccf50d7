#include "platform/system_folder.h"

#include <optional>
#include <system_error>

#include "platform/entry_identity.h"
#include "text/utf8.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;

fs::path absoluteOf(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  absolute = absolute.lexically_normal();
  // "a/b/" and "a/b" name the same folder.
  if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
  return absolute;
}

std::string named(const fs::path& path) {
  return migrel::toUtf8(path.native());
}

}  // namespace

std::string systemFolderRefusal(const fs::path& folder) {
  const fs::path absolute = absoluteOf(folder);
  const std::optional<EntryIdentity> id = entryIdentityOf(absolute);
  if (!absolute.has_relative_path() || (id && id == entryIdentityOf(absolute.root_path()))) {
    return named(absolute) + " is the root of a drive or file system";
  }
  if (!id) return {};  // a folder that does not exist yet holds nothing
  for (const SystemFolder& system : systemFolders()) {
    const std::optional<EntryIdentity> systemId = entryIdentityOf(system.path);
    if (!systemId) continue;
    if (*systemId == *id) return named(absolute) + " is " + std::string(system.role);
    if (system.holdsHomes && entryIdentityOf(absolute.parent_path()) == systemId) {
      return named(absolute) + " is a user's home folder (in " + named(system.path) + ")";
    }
    // Above it: one of the folders on its way up is the folder.
    fs::path above = absoluteOf(system.path);
    while (above.has_relative_path()) {
      above = above.parent_path();
      if (entryIdentityOf(above) == id) {
        return named(absolute) + " holds " + std::string(system.role) + " (" + named(system.path) +
               ")";
      }
    }
  }
  return {};
}

}  // namespace migrel
