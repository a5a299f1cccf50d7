// What the fault tests make before a run and read back after it: a small
// generated 5.x storage on a fast file system, the files of a folder, the
// numbers of a summary, and what a plain SQLite reader finds in a storage.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

// The number after `label` in a summary text ("Messages read:  1,234");
// -1 when it is not there.
std::int64_t summaryNumber(const std::string& summary, const std::string& label);

// What a plain reader finds in the SQLite files of a storage.
struct Found {
  std::int64_t rows = 0;             // rows of Syslogs over all data files
  std::vector<std::string> damaged;  // files whose integrity check is not "ok"
};

// Opens storage.index and every ".zrd" file below `storage` read-write, as
// the server does (a transaction left in a journal is rolled back first),
// runs SQLite's integrity check on each and counts the rows of the data
// files. Nothing when the folder does not exist.
Found readStorage(const std::filesystem::path& storage);

}  // namespace migrel_test
