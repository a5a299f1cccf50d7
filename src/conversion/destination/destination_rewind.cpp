#include "conversion/destination/destination_rewind.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <limits>

#include "platform/folder_listing.h"
#include "sqlite/sqlite_database.h"
#include "sqlite/sqlite_error.h"
#include "sqlite/sqlite_retry.h"
#include "sqlite/sqlite_statement.h"
#include "text/utf8.h"
#include "writer/data_file_format.h"
#include "writer/storage_layout.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;

// The largest key, the rows and the Stats total of a file.
struct FileRows {
  bool any = false;
  std::int64_t maxKey = 0;
  std::int64_t minKey = 0;
};

int readRows(sqlite3* db, FileRows& rows) {
  // A file whose creation was cut short may lack its tables: it holds no row.
  SqliteStatement table =
      tryPrepareStatement(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name='Syslogs';");
  if (!table) return sqlite3_errcode(db);
  const int found = stepWithRetry(table.get());
  if (found == SQLITE_DONE) return SQLITE_OK;
  if (found != SQLITE_ROW) return found;
  SqliteStatement stmt = tryPrepareStatement(db, "SELECT min(Tm), max(Tm) FROM Syslogs;");
  if (!stmt) return sqlite3_errcode(db);
  const int rc = stepWithRetry(stmt.get());
  if (rc != SQLITE_ROW) return rc;
  rows.any = sqlite3_column_type(stmt.get(), 1) != SQLITE_NULL;
  rows.minKey = sqlite3_column_int64(stmt.get(), 0);
  rows.maxKey = sqlite3_column_int64(stmt.get(), 1);
  return SQLITE_OK;
}

// "ok", or the first line quick_check found.
std::string quickCheck(sqlite3* db) {
  SqliteStatement stmt = tryPrepareStatement(db, "PRAGMA quick_check(1);");
  if (!stmt) return sqliteErrorText(sqlite3_errcode(db));
  const int rc = stepWithRetry(stmt.get());
  if (rc != SQLITE_ROW) return sqliteErrorText(rc);
  return columnText(stmt.get(), 0);
}

// The per-key counts of the rows of `db` by the writer's rule, or of its
// Stats (Count <> 0), as "key:count," text in key order.
std::string countsOf(sqlite3* db, const char* sql) {
  SqliteStatement stmt = tryPrepareStatement(db, sql);
  if (!stmt) return "?";
  std::string text;
  int rc = SQLITE_OK;
  while ((rc = stepWithRetry(stmt.get())) == SQLITE_ROW) {
    text += fmt::format("{}:{},", sqlite3_column_int64(stmt.get(), 0),
                        sqlite3_column_int64(stmt.get(), 1));
  }
  return rc == SQLITE_DONE ? text : "?";
}

// Empty when `db` passes quick_check and its Stats count its rows; else what
// is wrong.
std::string soundness(sqlite3* db) {
  if (const std::string check = quickCheck(db); check != "ok") return check;
  const std::string rows = countsOf(
      db,
      "SELECT N, count(*) FROM (SELECT Orig*8+Sev AS N FROM Syslogs UNION ALL SELECT Sev FROM "
      "Syslogs) GROUP BY N ORDER BY N;");
  const std::string stats = countsOf(db, "SELECT N, Count FROM Stats WHERE Count <> 0 ORDER BY N;");
  if (rows == "?" || rows != stats) return "its Stats do not count its rows";
  return {};
}

// Deletes the rows above `lastKey` and counts Stats again, in one transaction.
int cutRows(sqlite3* db, std::int64_t lastKey) {
  int rc = execWithRetry(db, "BEGIN;");
  if (rc == SQLITE_OK) {
    SqliteStatement stmt = tryPrepareStatement(db, "DELETE FROM Syslogs WHERE Tm > ?1;");
    rc = stmt ? SQLITE_OK : sqlite3_errcode(db);
    if (stmt) {
      sqlite3_bind_int64(stmt.get(), 1, lastKey);
      rc = stepWithRetry(stmt.get());
      if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
  }
  for (const char* sql :
       {"DELETE FROM Stats;",
        "INSERT INTO Stats(N,Count) SELECT Orig*8+Sev, count(*) FROM Syslogs GROUP BY Orig*8+Sev;",
        "INSERT INTO Stats(N,Count) SELECT Sev, count(*) FROM Syslogs GROUP BY Sev;", "COMMIT;"}) {
    if (rc != SQLITE_OK) break;
    rc = execWithRetry(db, sql);
  }
  if (rc != SQLITE_OK && sqlite3_get_autocommit(db) == 0) execWithRetry(db, "ROLLBACK;");
  return rc;
}

// Removes the day folders below `storage` that hold no data file (with
// their hpf files): begun after the checkpoint, or emptied by the rewind, so
// that the run going on makes each again with the hours it is set to, as an
// uninterrupted run did. (A stop between making a folder and writing its
// hpf file leaves one whose hours would read as the default.) Entries of
// any other kind in such a folder keep it. Empty, or the entry that could not
// be listed or removed with why.
std::string removeDayFoldersWithoutFiles(const fs::path& storage, FileSystem& files) {
  std::error_code error;
  for (const ListedEntry& day : listFolder(storage, error)) {
    if (day.kind != EntryKind::Folder || !isDayFolderName(day.path.filename().string())) continue;
    const fs::path folder = storage / day.path.filename();
    std::error_code listed;
    const std::vector<ListedEntry> inside = listFolder(folder, listed);
    if (listed) return fmt::format("{}: {}", toUtf8(folder), listed.message());
    const bool onlyHours = std::all_of(inside.begin(), inside.end(), [](const ListedEntry& entry) {
      return entry.kind == EntryKind::RegularFile && entry.path.filename() == kHoursPerFileName;
    });
    if (!onlyHours) continue;
    for (const fs::path& entry : {folder / kHoursPerFileName, folder}) {
      if (entry.filename() == kHoursPerFileName && inside.empty()) continue;
      if (const std::error_code removed = files.remove(entry)) {
        return fmt::format("{}: {}", toUtf8(entry), removed.message());
      }
    }
  }
  if (error) return fmt::format("{}: {}", toUtf8(storage), error.message());
  return {};
}

}  // namespace

RewindOutcome rewindDataFiles(const fs::path& storage, const date::time_zone& zone,
                              std::int64_t lastKey, const std::string& openFile,
                              std::int64_t openFileRows, FileSystem& files) {
  RewindOutcome outcome;
  std::int64_t lastMaxKey = std::numeric_limits<std::int64_t>::min();
  std::error_code listing;
  const std::vector<StorageFileInfo> found = scanStorageFiles(zone, storage, &listing);
  for (std::size_t at = 0; at < found.size(); ++at) {
    const StorageFileInfo& info = found[at];
    const std::string name = toUtf8(info.path);
    const std::string relative =
        (info.path.parent_path().filename() / info.path.filename()).generic_string();
    // Of an earlier period than the file open at the checkpoint (or than
    // the last file, when none was open): finished and on disk then, and not
    // written since.
    if (lastKey != std::numeric_limits<std::int64_t>::min() &&
        (openFile.empty() ? at + 1 < found.size() : relative < openFile)) {
      continue;
    }
    if (lastKey == std::numeric_limits<std::int64_t>::min() ||
        (!openFile.empty() && relative > openFile)) {
      // Of a later period than the file open at the checkpoint (or no
      // message came before it): begun after it, whatever it holds.
      std::error_code removed;
      if (!deleteDataFile(info.path, removed, files)) {
        outcome.problem = fmt::format("{}: {}", name, removed.message());
        return outcome;
      }
      ++outcome.filesRemoved;
      continue;
    }
    int rc = SQLITE_OK;
    SqliteDatabase db =
        SqliteDatabase::openFile(info.path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, rc);
    auto failed = [&](const std::string& why) {
      outcome.problem = fmt::format("{}: {}", name, why);
      return outcome;
    };
    if (rc != SQLITE_OK) return failed(sqliteErrorText(rc));
    // As the writer holds it (no "-shm" file), but each copy of the log into
    // the file ordered on disk.
    applyDataFilePragmas(db.get(), DataFileAccess::kBulk);
    execWithRetry(db.get(), "PRAGMA synchronous=NORMAL;");
    FileRows rows;
    if ((rc = readRows(db.get(), rows)) != SQLITE_OK) return failed(sqliteErrorText(rc));
    const bool written = rows.any && rows.maxKey > lastKey;
    const bool unfinished = lacksDataFileIndexes(db.get());
    fs::path wal = info.path;
    wal += "-wal";
    std::error_code sized;
    const bool logged = fs::file_size(wal, sized) > 0 && !sized;
    // (The file open at the checkpoint held messages from before it, if any
    // then, whatever it holds now.)
    const bool after =
        relative == openFile && openFileRows > 0 ? false : !rows.any || rows.minKey > lastKey;
    // A file the stop may have caught being written: it must be sound, or
    // it is of no use (every row after the checkpoint) and goes.
    if (!after && (written || unfinished || logged || relative == openFile)) {
      if (const std::string check = soundness(db.get()); !check.empty()) {
        return failed("damaged (" + check + "); it holds messages from before the checkpoint");
      }
    }
    if (after) {
      // Every row of it came after the checkpoint (or none came at all).
      db.reset();
      std::error_code removed;
      if (!deleteDataFile(info.path, removed, files)) return failed(removed.message());
      ++outcome.filesRemoved;
      continue;
    }
    if (written && (rc = cutRows(db.get(), lastKey)) != SQLITE_OK) {
      return failed(sqliteErrorText(rc));
    }
    // The file open at the checkpoint held that many messages then: fewer
    // (a log whose frames a power cut tore) is damage, not a rewind.
    if (relative == openFile) {
      std::int64_t held = -1;
      SqliteStatement count = tryPrepareStatement(db.get(), "SELECT count(*) FROM Syslogs;");
      if (count && stepWithRetry(count.get()) == SQLITE_ROW) {
        held = sqlite3_column_int64(count.get(), 0);
      }
      if (held != openFileRows) {
        return failed(
            fmt::format("damaged: it holds {} messages up to the checkpoint, the "
                        "record of the conversion counts {}",
                        held, openFileRows));
      }
    }
    if (written || unfinished) {
      if ((rc = createMissingDataFileIndexes(db.get())) != SQLITE_OK) {
        return failed(sqliteErrorText(rc));
      }
      ++outcome.filesCut;
    }
    // Every file left holds its rows by itself, its log empty (as a
    // finished file does), whatever the stop left in the log.
    if (written || unfinished || logged) {
      rc = sqlite3_wal_checkpoint_v2(db.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                     nullptr);
      if (rc != SQLITE_OK) return failed(sqliteErrorText(rc));
    }
    if (rows.maxKey >= lastMaxKey) {
      lastMaxKey = rows.maxKey;
      outcome.lastFile = info.path;
    }
  }
  if (listing) {
    outcome.problem = fmt::format("{}: {}", toUtf8(storage), listing.message());
    return outcome;
  }
  outcome.problem = removeDayFoldersWithoutFiles(storage, files);
  return outcome;
}

}  // namespace migrel
