// A fresh, empty folder under the system's temporary folder, removed with
// everything in it when the object goes away.
#pragma once

#include <filesystem>
#include <string>

namespace migrel::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() / name
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The whole content of a file (throws when it cannot be read).
std::string readFileBytes(const std::filesystem::path& file);

}  // namespace migrel::test
