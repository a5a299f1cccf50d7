// The standard file system's operations below a folder held, the same on
// both systems: through the hold (beneath_folder.h) when there is one, on
// the path otherwise. StandardFileSystem of each system derives from it.
#pragma once

#include "platform/beneath_folder.h"
#include "platform/file_system.h"

namespace migrel {

class BeneathFileSystem : public FileSystem {
 public:
  std::error_code createFolderBelow(const HeldFolder* held,
                                    const std::filesystem::path& folder) override {
    return isHeld(held) ? createFolderBeneath(*held, folder) : createFolder(folder);
  }
  std::error_code writeFileBelow(const HeldFolder* held, const std::filesystem::path& file,
                                 std::string_view bytes) override {
    return isHeld(held) ? writeFileBeneath(*held, file, bytes) : writeFile(file, bytes);
  }
  std::error_code removeBelow(const HeldFolder* held, const std::filesystem::path& entry) override {
    return isHeld(held) ? removeBeneath(*held, entry) : remove(entry);
  }
  std::error_code replaceFileBelow(const HeldFolder* held, const std::filesystem::path& file,
                                   std::string_view bytes) override {
    return isHeld(held) ? replaceFileBeneath(*held, file, bytes) : replaceFile(file, bytes);
  }

 private:
  static bool isHeld(const HeldFolder* held) { return held != nullptr && held->isHeld(); }
};

}  // namespace migrel
