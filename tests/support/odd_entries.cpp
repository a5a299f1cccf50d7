#include "support/odd_entries.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <system_error>

namespace migrel::test {

namespace fs = std::filesystem;

const std::vector<OddEntry>& oddEntries() {
  static const std::vector<OddEntry> entries = {
      {"hard link",
       [](const fs::path& entry, const fs::path& target) { fs::create_hard_link(target, entry); }},
      {"symbolic link",
       [](const fs::path& entry, const fs::path& target) { fs::create_symlink(target, entry); }},
      {"folder",
       [](const fs::path& entry, const fs::path&) { fs::create_directories(entry / "inside"); }},
#ifndef _WIN32
      {"pipe",
       [](const fs::path& entry, const fs::path&) {
         if (::mkfifo(entry.c_str(), 0644) != 0) {
           throw fs::filesystem_error("mkfifo", entry,
                                      std::error_code(errno, std::generic_category()));
         }
       }},
#endif
  };
  return entries;
}

}  // namespace migrel::test
