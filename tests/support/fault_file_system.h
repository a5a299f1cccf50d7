// A FileSystem that hands every operation to the standard one and fails the
// ones a test chooses: the n-th operation of any kind (once, or from then
// on), or every operation on an entry of one name. For sweeps over all the
// file-system operations of a run and for cases that need one entry to stay.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_system.h"

namespace migrel::test {

class FaultFileSystem final : public migrel::FileSystem {
 public:
  // From now on counts every operation (the count starts again at 0) and
  // fails the `n`-th (1-based; 0 fails none) -- only that one, or with
  // `persistent` also every later one -- with `error`.
  void arm(std::uint64_t n, bool persistent, std::errc error = std::errc::io_error);
  // Fails every operation on an entry whose file name is `name` with `error`.
  void failEntry(const std::string& name, std::errc error);

  // Operations counted since arm, and how many of them failed.
  std::uint64_t count() const;
  std::uint64_t failed() const;
  // Every operation since arm, in order, as "<kind> <path>", with " failed"
  // appended to those that failed.
  std::vector<std::string> operations() const;

  std::error_code createFolder(const std::filesystem::path& folder) override;
  std::error_code createFolders(const std::filesystem::path& folder) override;
  std::error_code remove(const std::filesystem::path& entry) override;
  std::error_code writeFile(const std::filesystem::path& file, std::string_view bytes) override;
  migrel::LockFile openOrCreate(const std::filesystem::path& file, std::error_code& error) override;
  std::error_code replaceFile(const std::filesystem::path& file, std::string_view bytes) override;

 private:
  // Counts the operation; the error to fail it with, or none.
  std::error_code strike(const char* kind, const std::filesystem::path& path);

  mutable std::mutex mutex_;  // the writer's retention thread removes too
  std::uint64_t n_ = 0;
  bool persistent_ = false;
  std::errc error_ = std::errc::io_error;
  std::string entryName_;
  std::errc entryError_ = std::errc::io_error;
  std::uint64_t count_ = 0;
  std::uint64_t failed_ = 0;
  std::vector<std::string> operations_;
};

}  // namespace migrel::test
