#include "platform/beneath_folder.h"
#include "platform/file_system.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;

// True when `entry` lies below the folder held (not the folder itself);
// runs the hold's hook then.
bool reachBeneath(const HeldFolder& held, const fs::path& entry) {
  const fs::path part = held.partBelow(entry);
  if (part.empty() || part == ".") return false;
  held.beforeEntry(entry);
  return true;
}

}  // namespace

// The folder held cannot be renamed, removed or replaced while its handle
// is open (it shares no deletion): its path keeps leading to it, and the
// entries below it are reached by their paths.

std::error_code createFolderBeneath(const HeldFolder& held, const fs::path& folder) {
  if (!reachBeneath(held, folder)) return std::make_error_code(std::errc::invalid_argument);
  return FileSystem::standard().createFolder(folder);
}

std::error_code writeFileBeneath(const HeldFolder& held, const fs::path& file,
                                 std::string_view bytes) {
  if (!reachBeneath(held, file)) return std::make_error_code(std::errc::invalid_argument);
  return FileSystem::standard().writeFile(file, bytes);
}

std::error_code removeBeneath(const HeldFolder& held, const fs::path& entry) {
  if (!reachBeneath(held, entry)) return std::make_error_code(std::errc::invalid_argument);
  return FileSystem::standard().remove(entry);
}

std::error_code replaceFileBeneath(const HeldFolder& held, const fs::path& file,
                                   std::string_view bytes) {
  if (!reachBeneath(held, file)) return std::make_error_code(std::errc::invalid_argument);
  return FileSystem::standard().replaceFile(file, bytes);
}

}  // namespace migrel
