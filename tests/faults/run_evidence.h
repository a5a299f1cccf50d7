// What the fault tests make before a run and read back after it: a small
// generated 5.x storage on a fast file system and the files of a folder; the
// numbers of a summary and what a plain reader finds in a storage are in
// support/storage_evidence.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/storage_evidence.h"
#include "support/temp_dir.h"

namespace migrel::test {

// A fresh temporary folder on tmpfs when there is one (these tests sync a
// lot, and a disk would make them slow), else in the system's temporary
// folder.
std::unique_ptr<TempDir> makeFastTempDir();

// Writes a small 5.x storage into `folder` with the project's generator: 5
// sources, `messages` messages over 3 days from 2024-03-30 (so several data
// files a day), in every bank. False when the generator failed.
bool makeSmallSource(const std::filesystem::path& folder, int messages = 300);

// The whole content of every file below `folder`, by relative path.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder);

// What a suite of runs shares, made once for the whole suite (a suite keeps
// it from SetUpTestSuite to TearDownTestSuite): a fast temporary folder
// (makeFastTempDir) with the small source (makeSmallSource) in "legacy" and
// the runs' destination at "storage", and the source as it was made, to
// prove that no run changed it.
class SuiteFolder {
 public:
  using Snapshot = std::map<std::string, std::string>;
  using SnapshotOf = Snapshot (*)(const std::filesystem::path&);

  // Makes the folder, not yet the source. `snapshotOf` takes what
  // sourceUnchanged compares (the bytes alone, or with the times too).
  explicit SuiteFolder(SnapshotOf snapshotOf);

  // Writes the small source (of `messages` messages) and keeps its
  // snapshot; false when the generator failed.
  bool makeSource(int messages = 300);
  // True when the source's snapshot is still the one makeSource kept.
  bool sourceUnchanged() const;

  // The folder itself, the source in it and the destination's path.
  const TempDir& dir() const { return *dir_; }
  std::filesystem::path source() const { return *dir_ / "legacy"; }
  std::filesystem::path destination() const { return *dir_ / "storage"; }

 private:
  std::unique_ptr<TempDir> dir_;
  SnapshotOf snapshotOf_;
  Snapshot sourceBefore_;
};

}  // namespace migrel::test
