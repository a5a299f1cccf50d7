#include "conversion/destination/empty_folder.h"

namespace migrel {

namespace fs = std::filesystem;

std::error_code emptyFolder(const fs::path& folder, syslog::FileSystem& files, const fs::path& keep,
                            fs::path& failed) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    if (!keep.empty() && it->path().filename() == keep) continue;
    if (const std::error_code error = syslog::removeTree(files, it->path(), failed)) return error;
  }
  if (ec) failed = folder;
  return ec;
}

}  // namespace migrel
