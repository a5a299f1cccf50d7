// The folders a conversion must never empty as a whole: the roots of drives
// and file systems, the operating system's own folders and the users' home
// or profile folders. Emptying one would delete what the system or its users
// keep there, whatever the user confirmed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace migrel {

struct SystemFolder {
  std::filesystem::path path;
  std::string_view role;  // "a folder of the operating system", "the Windows folder", ...
  // Every folder directly inside it is a user's home or profile folder.
  bool holdsHomes = false;
};

// The system folders of this machine: on Linux /, /usr, /etc, /home, the
// other top-level folders of the operating system and some of /usr and
// /var, and the user's home folder ($HOME); on Windows the Windows folder,
// Program Files (both), ProgramData, the folder of the user profiles and the
// user's own profile. Asked each time (rarely).
std::vector<SystemFolder> systemFolders();

// Why emptying `folder` is refused, naming it and what it is -- "/usr is a
// folder of the operating system", "W:\ is the root of a drive", "/srv holds
// the home folder of this user (/srv/alice)" -- or empty when it may be
// emptied. Compared by identity (EntryIdentity), links in the path followed,
// so another name of such a folder (a link, a bind mount, another case or a
// subst drive on Windows) is refused too: `folder` is refused when it is the
// root of its drive or file system, one of systemFolders(), a folder directly
// inside one that holds homes, or a folder above one of them.
std::string systemFolderRefusal(const std::filesystem::path& folder);

}  // namespace migrel
