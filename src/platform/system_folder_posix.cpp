#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/system_folder.h"

namespace migrel {

std::vector<SystemFolder> systemFolders() {
  constexpr std::string_view kSystem = "a folder of the operating system";
  std::vector<SystemFolder> folders;
  // The top-level folders of the file system hierarchy, and those of /usr
  // and /var that hold the installed system and its data. /var/lib's own
  // folders (the default destination is one) may be emptied.
  for (const char* path : {"/",
                           "/bin",
                           "/boot",
                           "/dev",
                           "/etc",
                           "/lib",
                           "/lib32",
                           "/lib64",
                           "/libx32",
                           "/media",
                           "/mnt",
                           "/opt",
                           "/proc",
                           "/root",
                           "/run",
                           "/sbin",
                           "/srv",
                           "/sys",
                           "/tmp",
                           "/usr",
                           "/usr/bin",
                           "/usr/include",
                           "/usr/lib",
                           "/usr/lib64",
                           "/usr/libexec",
                           "/usr/local",
                           "/usr/sbin",
                           "/usr/share",
                           "/usr/src",
                           "/var",
                           "/var/backups",
                           "/var/cache",
                           "/var/lib",
                           "/var/local",
                           "/var/log",
                           "/var/mail",
                           "/var/opt",
                           "/var/spool",
                           "/var/tmp"}) {
    folders.push_back({path, kSystem});
  }
  folders.push_back({"/home", "the folder of the users' home folders", true});
  constexpr std::string_view kHome = "the home folder of this user";
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    folders.push_back({home, kHome});
  }
  // The home the user database names, should $HOME name another.
  if (const passwd* user = ::getpwuid(::geteuid()); user != nullptr && user->pw_dir != nullptr) {
    folders.push_back({user->pw_dir, kHome});
  }
  return folders;
}

}  // namespace migrel
