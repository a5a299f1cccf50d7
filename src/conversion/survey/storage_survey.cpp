#include "conversion/survey/storage_survey.h"

#include <fmt/format.h>

#include "model/time_zone.h"
#include "sqlite/sqlite_error.h"
#include "sqlite/sqlite_retry.h"
#include "sqlite/sqlite_statement.h"
#include "sqlite/untouched_open.h"
#include "text/utf8.h"
#include "writer/storage_layout.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;

std::string readSetting(sqlite3* db, const char* name) {
  migrel::SqliteStatement s =
      migrel::prepareStatement(db, "SELECT Value FROM Settings WHERE Name = ?1;");
  // SQLITE_STATIC makes no copy: `name` has to stay valid while the statement uses it, here until
  // the return.
  sqlite3_bind_text(s.get(), 1, name, -1, SQLITE_STATIC);
  if (migrel::stepWithRetry(s.get()) != SQLITE_ROW) {
    // A missing row and a failed step both end here; readIndex turns the exception into
    // indexProblem.
    throw std::runtime_error(fmt::format("Failed to read setting: {}", name));
  }
  return migrel::columnText(s.get(), 0);
}

// Reads in a fixed order and stops at the first failure, keeping what it has: without a "timezone"
// row the version is known, but zone and originators stay empty.
void readIndex(const fs::path& folder, StorageSurvey& survey) {
  std::string why;
  migrel::SqliteDatabase db = migrel::openUntouched(folder / "storage.index", why);
  if (!db) {
    survey.indexProblem = "storage.index cannot be opened: " + why;
    return;
  }
  try {
    survey.version = readSetting(db.get(), "version");
    survey.zone = readSetting(db.get(), "timezone");
    migrel::SqliteStatement s =
        migrel::prepareStatement(db.get(), "SELECT Indx, Id, Name FROM Originators ORDER BY Indx;");
    int rc = SQLITE_OK;
    while ((rc = migrel::stepWithRetry(s.get())) == SQLITE_ROW) {
      // The message count starts at 0 and is filled in by surveyStorage once the data files are
      // read.
      survey.originators.push_back({sqlite3_column_int(s.get(), 0), migrel::columnText(s.get(), 1),
                                    migrel::columnText(s.get(), 2), 0});
    }
    if (rc != SQLITE_DONE) throw migrel::SqliteError(migrel::sqliteErrorText(rc), rc);
  } catch (const std::exception& e) {
    survey.indexProblem = fmt::format("storage.index cannot be read: {}", e.what());
  }
}

// Checks one data file and adds its Stats to `counts` (key -> count).
void readDataFile(DataFileEntry& entry, bool quickCheck,
                  std::map<std::int64_t, std::int64_t>& counts) {
  std::string why;
  migrel::SqliteDatabase db = migrel::openUntouched(entry.file, why);
  if (!db) {
    entry.problem = "cannot be opened: " + why;
    return;
  }
  try {
    if (quickCheck) {
      migrel::SqliteStatement quick = migrel::prepareStatement(db.get(), "PRAGMA quick_check;");
      // quick_check answers a sound file with the single row "ok"; otherwise its first row
      // describes the damage.
      if (migrel::stepWithRetry(quick.get()) != SQLITE_ROW ||
          migrel::columnTextView(quick.get(), 0) != "ok") {
        entry.problem = fmt::format("damaged: {}", migrel::columnText(quick.get(), 0));
        // Leaves before Stats is read, so a damaged file adds nothing to the counts.
        return;
      }
    }
    migrel::SqliteStatement stats =
        migrel::prepareStatement(db.get(), "SELECT N, Count FROM Stats;");
    int rc = SQLITE_OK;
    while ((rc = migrel::stepWithRetry(stats.get())) == SQLITE_ROW) {
      const std::int64_t key = sqlite3_column_int64(stats.get(), 0);
      const std::int64_t count = sqlite3_column_int64(stats.get(), 1);
      counts[key] += count;
      // Higher keys belong to single originators, for example 19 = 2 * 8 + 3, and are left out of
      // the file's total.
      if (key < 8) entry.messages += count;
    }
    if (rc != SQLITE_DONE) throw migrel::SqliteError(migrel::sqliteErrorText(rc), rc);
  } catch (const std::exception& e) {
    entry.problem = fmt::format("cannot be read: {}", e.what());
  }
}

}  // namespace

std::int64_t StorageSurvey::messages() const {
  std::int64_t total = 0;
  for (std::int64_t n : perSeverity) total += n;
  return total;
}

std::size_t StorageSurvey::damagedFiles() const {
  std::size_t n = 0;
  for (const DataFileEntry& f : files) n += f.problem.empty() ? 0 : 1;
  return n;
}

bool isStorageFolder(const fs::path& folder) {
  std::error_code ec;
  // With the error_code overload a missing or unreadable folder gives false instead of an
  // exception.
  return fs::is_regular_file(folder / "storage.index", ec);
}

bool isLegacyStorageFolder(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(folder / "common.bank", ec);
}

StorageSurvey surveyStorage(const fs::path& folder, bool quickCheck) {
  StorageSurvey survey;
  readIndex(folder, survey);
  // The day folders are laid out in the zone the index records; the names
  // alone are enough to list them.
  const date::time_zone* zone = nullptr;
  try {
    zone = migrel::findTimeZone(survey.zone.empty() ? "UTC" : survey.zone);
  } catch (const std::exception&) {
    zone = migrel::findTimeZone("UTC");
  }
  std::map<std::int64_t, std::int64_t> counts;
  std::error_code listingFailure;
  const std::vector<migrel::StorageFileInfo> found =
      migrel::scanStorageFiles(*zone, folder, &listingFailure);
  // A folder that cannot be listed is no storage whose files all pass.
  if (listingFailure && survey.indexProblem.empty()) {
    survey.indexProblem =
        fmt::format("the day folders cannot be listed: {}", listingFailure.message());
  }
  for (const migrel::StorageFileInfo& info : found) {
    DataFileEntry entry{info.path, info.sizeBytes, 0, {}};
    std::map<std::int64_t, std::int64_t> fileCounts;
    readDataFile(entry, quickCheck, fileCounts);
    DaySummary& day = survey.days[info.path.parent_path().filename().string()];
    ++day.dataFiles;
    for (const auto& [key, count] : fileCounts) {
      counts[key] += count;
      if (key < 8) day.perSeverity[static_cast<std::size_t>(key)] += count;
    }
    survey.files.push_back(std::move(entry));
  }
  for (const auto& [key, count] : counts) {
    if (key < 8) survey.perSeverity[static_cast<std::size_t>(key)] += count;
  }
  for (OriginatorEntry& o : survey.originators) {
    for (std::int64_t sev = 0; sev < 8; ++sev) {
      const auto it = counts.find(std::int64_t{o.index} * 8 + sev);
      if (it != counts.end()) o.messages += it->second;
    }
  }
  return survey;
}

}  // namespace migrel
