#include "support/odd_entries.h"

#include <sys/stat.h>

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
      {"pipe",
       [](const fs::path& entry, const fs::path&) {
         if (::mkfifo(entry.c_str(), 0644) != 0) {
           throw fs::filesystem_error("mkfifo", entry,
                                      std::error_code(errno, std::generic_category()));
         }
       }},
  };
  return entries;
}

}  // namespace migrel::test
