#include "support/fault_file_system.h"

namespace migrel::test {

namespace fs = std::filesystem;

void FaultFileSystem::arm(std::uint64_t n, bool persistent, std::errc error) {
  std::lock_guard<std::mutex> lock(mutex_);
  n_ = n;
  persistent_ = persistent;
  error_ = error;
  count_ = 0;
  failed_ = 0;
  operations_.clear();
}

void FaultFileSystem::failEntry(const std::string& name, std::errc error) {
  std::lock_guard<std::mutex> lock(mutex_);
  entryName_ = name;
  entryError_ = error;
}

std::uint64_t FaultFileSystem::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

std::uint64_t FaultFileSystem::failed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_;
}

std::vector<std::string> FaultFileSystem::operations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return operations_;
}

std::error_code FaultFileSystem::strike(const char* kind, const fs::path& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::uint64_t number = ++count_;
  std::error_code error;
  if (!entryName_.empty() && path.filename() == entryName_) {
    error = std::make_error_code(entryError_);
  } else if (n_ != 0 && (number == n_ || (persistent_ && number > n_))) {
    error = std::make_error_code(error_);
  }
  operations_.push_back(std::string(kind) + " " + path.string() + (error ? " failed" : ""));
  if (error) ++failed_;
  return error;
}

std::error_code FaultFileSystem::createFolder(const fs::path& folder) {
  if (std::error_code error = strike("createFolder", folder)) return error;
  return standard().createFolder(folder);
}

std::error_code FaultFileSystem::createFolders(const fs::path& folder) {
  if (std::error_code error = strike("createFolders", folder)) return error;
  return standard().createFolders(folder);
}

std::error_code FaultFileSystem::remove(const fs::path& entry) {
  if (std::error_code error = strike("remove", entry)) return error;
  return standard().remove(entry);
}

std::error_code FaultFileSystem::writeFile(const fs::path& file, std::string_view bytes) {
  if (std::error_code error = strike("writeFile", file)) return error;
  return standard().writeFile(file, bytes);
}

std::error_code FaultFileSystem::replaceFile(const fs::path& file, std::string_view bytes) {
  if (std::error_code error = strike("replaceFile", file)) return error;
  return standard().replaceFile(file, bytes);
}

migrel::LockFile FaultFileSystem::openOrCreate(const fs::path& file, std::error_code& error) {
  if ((error = strike("openOrCreate", file))) return {};
  return standard().openOrCreate(file, error);
}

}  // namespace migrel::test
