// What a 6.2 storage holds, read without changing or creating any file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace migrel {

struct OriginatorEntry {
  std::int32_t index = 0;
  std::string id;
  std::string name;
  std::int64_t messages = 0;  // by the Stats tables of the data files
};

struct DataFileEntry {
  std::filesystem::path file;
  std::uint64_t bytes = 0;
  std::int64_t messages = 0;  // by its Stats table
  std::string problem;        // quick_check or reading failed; empty when sound
};

struct DaySummary {
  std::uint64_t dataFiles = 0;
  std::array<std::int64_t, 8> perSeverity{};  // by the Stats tables
};

struct StorageSurvey {
  std::string indexProblem;  // storage.index could not be read; empty when it could
  std::string version;
  std::string zone;
  std::vector<OriginatorEntry> originators;
  std::vector<DataFileEntry> files;        // in path order
  std::map<std::string, DaySummary> days;  // by day-folder name
  std::array<std::int64_t, 8> perSeverity{};

  std::int64_t messages() const;
  std::size_t damagedFiles() const;
};

// True when `folder` holds a storage.index.
bool isStorageFolder(const std::filesystem::path& folder);
// True when `folder` holds a common.bank.
bool isLegacyStorageFolder(const std::filesystem::path& folder);

// Reads the index and every data file of `folder`: the Stats tables, and
// with `quickCheck` also SQLite's quick_check of each file.
StorageSurvey surveyStorage(const std::filesystem::path& folder, bool quickCheck = true);

}  // namespace migrel
