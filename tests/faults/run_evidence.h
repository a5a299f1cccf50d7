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

namespace migrel_test {

// A fresh temporary folder on tmpfs when there is one (these tests sync a
// lot, and a disk would make them slow), else in the system's temporary
// folder.
std::unique_ptr<TempDir> makeFastTempDir();

// Writes a small 5.x storage into `folder` with the project's generator: 5
// sources, 300 messages over 3 days from 2024-03-30 (so several data files
// a day), in every bank. False when the generator failed.
bool makeSmallSource(const std::filesystem::path& folder);

// The whole content of every file below `folder`, by relative path.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder);

}  // namespace migrel_test
