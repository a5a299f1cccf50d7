// What tests read back after a whole conversion: the numbers of the command
// line's summary, and what a plain SQLite reader finds in a 6.2 storage.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace migrel::test {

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

// Everything of a storage's data files that two conversions of the same
// source must agree on, by path relative to `storage` ("day/file.zrd"): one
// text per file with its schema, every row of Syslogs in key order (all
// columns, texts as their bytes) and every row of Stats. The other files
// (storage.index, hpf, companions) are left out. Files are opened
// read-write, as the server opens them; nothing is written.
std::map<std::string, std::string> dataFileContents(const std::filesystem::path& storage);

}  // namespace migrel::test
