#include "run_evidence.h"

#include <cstdlib>

#include "cli/migrel_process.h"

namespace migrel::test {

namespace fs = std::filesystem;

bool makeSmallSource(const fs::path& folder, int messages) {
  // Its output goes to files beside the folder.
  const RunResult made = runProgram(
      folder.parent_path(),
      {hostProgram(MAKE_LEGACY_BINARY), "--folder", folder.string(), "--sources", "5", "--messages",
       std::to_string(messages), "--from", "2024-03-30", "--days", "3", "--seed", "3"});
  return made.exitCode == 0;
}

std::unique_ptr<TempDir> makeFastTempDir() {
#ifdef _WIN32
  return std::make_unique<TempDir>();  // no memory file system to choose
#else
  std::error_code ec;
  if (!fs::is_directory("/dev/shm", ec)) return std::make_unique<TempDir>();
  // TempDir makes its folder below TMPDIR.
  const char* previous = std::getenv("TMPDIR");
  const std::string saved = previous != nullptr ? previous : "";
  setenv("TMPDIR", "/dev/shm", 1);
  auto dir = std::make_unique<TempDir>();
  if (previous != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  return dir;
#endif
}

std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), folder).string()] = readFileBytes(entry.path());
    }
  }
  return files;
}

SuiteFolder::SuiteFolder(SnapshotOf snapshotOf)
    : dir_(makeFastTempDir()), snapshotOf_(snapshotOf) {}

bool SuiteFolder::makeSource(int messages) {
  if (!makeSmallSource(source(), messages)) return false;
  sourceBefore_ = snapshotOf_(source());
  return true;
}

bool SuiteFolder::sourceUnchanged() const {
  return snapshotOf_(source()) == sourceBefore_;
}

}  // namespace migrel::test
