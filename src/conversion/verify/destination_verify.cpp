#include "conversion/verify/destination_verify.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "conversion/verify/file_digest.h"
#include "platform/file_system.h"
#include "platform/folder_listing.h"
#include "sqlite/sqlite_database.h"
#include "sqlite/sqlite_error.h"
#include "sqlite/sqlite_retry.h"
#include "sqlite/untouched_open.h"
#include "text/utf8.h"
#include "writer/storage_layout.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;

// Threads that read data files back at once.
constexpr std::size_t kMaxVerifyThreads = 4;

bool hasDataFileExtension(const fs::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return ext == ".zrd";
}

struct Listing {
  std::vector<fs::path> dataFiles;
  std::vector<fs::path> strays;
  std::vector<std::string> failures;  // the folders that could not be listed, and why
};

// Data files by the layout's rule (the one the writer and retention use):
// regular files named DDDD-DD-DD-DD.zrd in folders named DDDD-DD-DD. Strays
// are the other ".zrd" files (any case) in folders of `storage`. Both sorted.
Listing listStorage(const fs::path& storage) {
  Listing listing;
  auto failed = [&listing](const fs::path& folder, const std::error_code& ec) {
    listing.failures.push_back(
        fmt::format("{}: cannot be listed: {}", migrel::toUtf8(folder), ec.message()));
  };
  std::error_code ec;
  for (const migrel::ListedEntry& day : migrel::listFolder(storage, ec)) {
    if (day.kind != migrel::EntryKind::Folder) continue;
    const bool dayFolder = migrel::isDayFolderName(day.path.filename().string());
    std::error_code inner;
    for (const migrel::ListedEntry& f : migrel::listFolder(day.path, inner)) {
      if (f.kind != migrel::EntryKind::RegularFile) continue;
      if (dayFolder && migrel::isDataFileName(f.path.filename().string())) {
        listing.dataFiles.push_back(f.path);
      } else if (hasDataFileExtension(f.path)) {
        listing.strays.push_back(f.path);
      }
    }
    if (inner) failed(day.path, inner);
  }
  if (ec) failed(storage, ec);
  std::sort(listing.dataFiles.begin(), listing.dataFiles.end());
  std::sort(listing.strays.begin(), listing.strays.end());
  return listing;
}

}  // namespace

std::vector<fs::path> listDataFiles(const fs::path& storage) {
  return listStorage(storage).dataFiles;
}

namespace {

FileIdentity identityOf(const fs::path& file) {
  FileIdentity identity;
  std::error_code ec;
  identity.size = fs::file_size(file, ec);
  identity.modified = fs::last_write_time(file, ec);
  fs::path wal = file;
  wal += "-wal";
  identity.walSize = fs::file_size(wal, ec);
  if (ec) identity.walSize = 0;
  identity.walModified = fs::last_write_time(wal, ec);
  return identity;
}

// Reads one file back, open as `db`, named `name`; returns a problem text, empty
// when the file is sound.
std::string verifyOpenFile(sqlite3* db, const std::string& name, DataFileVerification& result,
                           ContentChecksum& content) {
  int rc = SQLITE_OK;
  try {
    migrel::SqliteStatement quick = migrel::prepareStatement(db, "PRAGMA quick_check;");
    if (migrel::stepWithRetry(quick.get()) != SQLITE_ROW ||
        migrel::columnTextView(quick.get(), 0) != "ok") {
      return fmt::format("{}: the database is damaged ({})", name,
                         migrel::columnText(quick.get(), 0));
    }

    std::unordered_map<std::int64_t, std::int64_t> countedByKey;
    migrel::SqliteStatement rows =
        migrel::prepareStatement(db, "SELECT Sev, Fac, Orig, Msg FROM Syslogs;");
    while ((rc = migrel::stepWithRetry(rows.get())) == SQLITE_ROW) {
      const std::int64_t sev = sqlite3_column_int64(rows.get(), 0);
      const std::int64_t fac = sqlite3_column_int64(rows.get(), 1);
      const std::int64_t orig = sqlite3_column_int64(rows.get(), 2);
      content.add(messageDigest(static_cast<std::uint8_t>(sev), static_cast<std::uint8_t>(fac),
                                orig, migrel::columnTextView(rows.get(), 3)));
      ++result.rows;
      if (sev >= 0 && sev < 8) ++result.perSeverity[static_cast<std::size_t>(sev)];
      ++countedByKey[orig * 8 + sev];
      ++countedByKey[sev];
    }
    if (rc != SQLITE_DONE) {
      return fmt::format("{}: reading Syslogs failed. {}", name, migrel::sqliteErrorText(rc));
    }

    const std::map<std::int64_t, std::int64_t> counted(countedByKey.begin(), countedByKey.end());
    std::map<std::int64_t, std::int64_t> stored;
    migrel::SqliteStatement stats =
        migrel::prepareStatement(db, "SELECT N, Count FROM Stats WHERE Count <> 0;");
    while ((rc = migrel::stepWithRetry(stats.get())) == SQLITE_ROW) {
      stored[sqlite3_column_int64(stats.get(), 0)] = sqlite3_column_int64(stats.get(), 1);
    }
    if (rc != SQLITE_DONE) {
      return fmt::format("{}: reading Stats failed. {}", name, migrel::sqliteErrorText(rc));
    }
    if (stored != counted) {
      std::set<std::int64_t> keys;
      for (auto& [k, v] : stored) keys.insert(k);
      for (auto& [k, v] : counted) keys.insert(k);
      for (std::int64_t key : keys) {
        const std::int64_t s = stored.count(key) ? stored[key] : 0;
        const std::int64_t c = counted.count(key) ? counted.at(key) : 0;
        if (s != c) {
          return fmt::format("{}: Stats key {} holds {} but the file has {} such rows", name, key,
                             s, c);
        }
      }
    }
  } catch (const std::exception& e) {
    return fmt::format("{}: {}", name, e.what());
  }
  return {};
}

// Reads one file back; returns a problem text, empty when the file is sound.
//
// The writer leaves no "-shm" file beside a data file, and the read-back must
// not leave one either. A file whose "-wal" is empty holds every row by
// itself and is read as immutable, which makes no companion file. Rows in
// the "-wal" (its last checkpoint failed) are seen only through a WAL
// index, which a read-only connection keeps in a "-shm" file: one made for
// this read is removed once the connection is closed.
std::string verifyFile(const fs::path& file, DataFileVerification& result,
                       ContentChecksum& content) {
  const std::string name = migrel::toUtf8(file);
  if (identityOf(file).walSize == 0) {
    std::string why;
    const migrel::SqliteDatabase db = migrel::openImmutable(file, why);
    if (!db) return fmt::format("{}: cannot be opened. {}", name, why);
    return verifyOpenFile(db.get(), name, result, content);
  }
  fs::path shm = file;
  shm += "-shm";
  std::error_code ec;
  const bool hadShm = fs::exists(fs::symlink_status(shm, ec));
  std::string problem;
  {
    int rc = SQLITE_OK;
    const migrel::SqliteDatabase db = migrel::SqliteDatabase::open(name, SQLITE_OPEN_READONLY, rc);
    problem = rc != SQLITE_OK
                  ? fmt::format("{}: cannot be opened. {}", name, migrel::sqliteErrorText(rc))
                  : verifyOpenFile(db.get(), name, result, content);
  }
  if (!hadShm) migrel::FileSystem::standard().remove(shm);
  return problem;
}

// Counts the rows of `file` by its Stats (keys 0..7, one per severity)
// into `result`; returns a problem text, empty when they could be read.
std::string countFromStats(const fs::path& file, DataFileVerification& result) {
  const std::string name = migrel::toUtf8(file);
  std::string why;
  const migrel::SqliteDatabase db = migrel::openImmutable(file, why);
  if (!db) return fmt::format("{}: cannot be opened. {}", name, why);
  try {
    migrel::SqliteStatement stats =
        migrel::prepareStatement(db.get(), "SELECT N, Count FROM Stats WHERE N >= 0 AND N < 8;");
    int rc = SQLITE_OK;
    while ((rc = migrel::stepWithRetry(stats.get())) == SQLITE_ROW) {
      const auto count = static_cast<std::uint64_t>(sqlite3_column_int64(stats.get(), 1));
      result.perSeverity[static_cast<std::size_t>(sqlite3_column_int64(stats.get(), 0))] += count;
      result.rows += count;
    }
    if (rc != SQLITE_DONE) {
      return fmt::format("{}: reading Stats failed. {}", name, migrel::sqliteErrorText(rc));
    }
  } catch (const std::exception& e) {
    return fmt::format("{}: {}", name, e.what());
  }
  return {};
}

}  // namespace

std::optional<EarlyVerifiedFile> verifyDataFileEarly(const fs::path& file) {
  EarlyVerifiedFile early;
  early.identity = identityOf(file);
  if (early.identity.walSize != 0) return std::nullopt;
  const std::optional<std::uint64_t> digest = fileDigest(file);
  if (!digest) return std::nullopt;
  early.digest = *digest;
  std::string why;
  const migrel::SqliteDatabase db = migrel::openImmutable(file, why);
  if (!db) return std::nullopt;
  early.result.file = file;
  if (!verifyOpenFile(db.get(), migrel::toUtf8(file), early.result, early.content).empty()) {
    return std::nullopt;
  }
  return early;
}

DestinationVerification verifyDestination(const fs::path& storage, const EarlyVerifications* early,
                                          const VerifyProgress& progress, std::uint64_t longestText,
                                          const std::set<fs::path>* readWhole) {
  const Listing listing = listStorage(storage);
  const std::vector<fs::path>& paths = listing.dataFiles;
  struct FileOutcome {
    DataFileVerification result;
    ContentChecksum content;
    std::string problem;
    bool counted = false;  // by its Stats
  };
  std::vector<FileOutcome> outcomes(paths.size());
  // Files read back early whose bytes are the same since then are taken as
  // they are. The digest reads every byte, so it is taken on the threads
  // below too.
  auto unchangedEarly = [early](const fs::path& path) -> const EarlyVerifiedFile* {
    if (early == nullptr) return nullptr;
    const auto found = early->find(path);
    if (found == early->end() || !(found->second.identity == identityOf(path))) return nullptr;
    const std::optional<std::uint64_t> digest = fileDigest(path);
    if (!digest || *digest != found->second.digest) return nullptr;
    return &found->second;
  };
  // The files are independent: up to kMaxVerifyThreads threads take them in
  // turn; the outcomes are merged in path order afterwards.
  std::atomic<std::size_t> next{0};
  std::mutex progressMutex;  // one progress call at a time, counts in order
  std::size_t done = 0;
  if (progress) progress(done, paths.size());
  auto verifyFiles = [&] {
    for (std::size_t n = next++; n < paths.size(); n = next++) {
      FileOutcome& outcome = outcomes[n];
      if (readWhole != nullptr && readWhole->count(paths[n]) == 0) {
        outcome.result.file = paths[n];
        outcome.counted = true;
        outcome.problem = countFromStats(paths[n], outcome.result);
      } else if (const EarlyVerifiedFile* kept = unchangedEarly(paths[n])) {
        outcome.result = kept->result;
        outcome.content = kept->content;
      } else {
        outcome.result.file = paths[n];
        outcome.problem = verifyFile(paths[n], outcome.result, outcome.content);
      }
      if (progress) {
        std::lock_guard<std::mutex> lock(progressMutex);
        progress(++done, paths.size());
      }
    }
  };
  std::vector<std::thread> helpers;
  const std::size_t threads = std::max<std::size_t>(
      1, std::min<std::size_t>(
             {paths.size(), std::max(1u, std::thread::hardware_concurrency()), kMaxVerifyThreads,
              longestText == 0 ? kMaxVerifyThreads : kVerifyTextBytes / longestText}));
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(verifyFiles);
    } catch (const std::system_error&) {
      break;  // fewer threads; this one reads what is left
    }
  }
  verifyFiles();
  for (std::thread& helper : helpers) helper.join();

  DestinationVerification verification;
  verification.problems = listing.failures;
  for (const fs::path& stray : listing.strays) {
    verification.problems.push_back(
        fmt::format("{}: not a data file of the storage layout (YYYY-MM-DD/YYYY-MM-DD-HH.zrd); "
                    "it was not read",
                    migrel::toUtf8(stray)));
  }
  for (FileOutcome& outcome : outcomes) {
    if (!outcome.problem.empty()) verification.problems.push_back(std::move(outcome.problem));
    verification.content.add(outcome.content);
    if (outcome.counted) ++verification.filesCounted;
    for (std::size_t s = 0; s < 8; ++s)
      verification.perSeverity[s] += outcome.result.perSeverity[s];
    verification.files.push_back(std::move(outcome.result));
  }
  return verification;
}

}  // namespace migrel
