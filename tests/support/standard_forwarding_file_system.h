// A test's file system that changes one operation or two: every operation
// goes to the standard file system unless the test's class overrides it.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/file_system.h"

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
  std::error_code flushToDisk(const std::filesystem::path& entry,
                              const std::set<std::filesystem::path>& flushedAhead) override {
    return standard().flushToDisk(entry, flushedAhead);
  }
};

}  // namespace migrel::test
