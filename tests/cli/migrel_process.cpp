#include "cli/migrel_process.h"

#include "support/temp_dir.h"

namespace migrel::test {

namespace fs = std::filesystem;

std::map<std::string, std::string> snapshotTree(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(e.path(), folder).generic_string();
    if (e.is_directory()) {
      entries[name] = "dir";
    } else {
      entries[name] = std::to_string(e.file_size()) + " " +
                      std::to_string(e.last_write_time().time_since_epoch().count()) + " " +
                      readFileBytes(e.path());
    }
  }
  return entries;
}

}  // namespace migrel::test
