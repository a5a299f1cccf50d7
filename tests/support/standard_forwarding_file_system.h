// A test's file system that changes one operation or two: every operation
// goes to the standard file system unless the test's class overrides it.
// An operation below a folder held goes to the standard one's, through the
// hold, when there is a hold; without one it is the path operation, which
// the test's class may override.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/file_system.h"
#include "platform/held_folder.h"

namespace migrel::test {

class StandardForwardingFileSystem : public migrel::FileSystem {
 public:
  std::error_code createFolder(const std::filesystem::path& folder) override {
    return standard().createFolder(folder);
  }
  std::error_code createFolders(const std::filesystem::path& folder) override {
    return standard().createFolders(folder);
  }
  std::error_code remove(const std::filesystem::path& entry) override {
    return standard().remove(entry);
  }
  std::error_code writeFile(const std::filesystem::path& file, std::string_view bytes) override {
    return standard().writeFile(file, bytes);
  }
  migrel::LockFile openOrCreate(const std::filesystem::path& file,
                                std::error_code& error) override {
    return standard().openOrCreate(file, error);
  }
  std::error_code replaceFile(const std::filesystem::path& file, std::string_view bytes) override {
    return standard().replaceFile(file, bytes);
  }
  std::error_code createFolderBelow(const migrel::HeldFolder* held,
                                    const std::filesystem::path& folder) override {
    return held ? standard().createFolderBelow(held, folder) : createFolder(folder);
  }
  std::error_code writeFileBelow(const migrel::HeldFolder* held, const std::filesystem::path& file,
                                 std::string_view bytes) override {
    return held ? standard().writeFileBelow(held, file, bytes) : writeFile(file, bytes);
  }
  std::error_code removeBelow(const migrel::HeldFolder* held,
                              const std::filesystem::path& entry) override {
    return held ? standard().removeBelow(held, entry) : remove(entry);
  }
  std::error_code replaceFileBelow(const migrel::HeldFolder* held,
                                   const std::filesystem::path& file,
                                   std::string_view bytes) override {
    return held ? standard().replaceFileBelow(held, file, bytes) : replaceFile(file, bytes);
  }
  std::error_code flushToDisk(const std::filesystem::path& entry,
                              const std::set<std::filesystem::path>& flushedAhead) override {
    return standard().flushToDisk(entry, flushedAhead);
  }
};

}  // namespace migrel::test
