// Small 5.x storages for the tests, built in temporary folders: through the
// storage's own writers where that is the point, and with raw SQL where a test
// needs a layout the writers never produce (older tables, missing tables).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "legacy/czr_storage_sqlite.h"

namespace migrel::legacy_test {

// The folder text a storage expects: the path followed by '/'.
std::u16string FolderText(const std::filesystem::path& folder);

// One message row to write: bank, time (ticks), source, bytes.
struct Row {
  int bank = 0;
  std::int64_t tm = 0;
  std::int64_t src = 1;
  std::string msg = "m";
};

// A finished storage (CreateOrUpgrade) in `folder`, which must exist. Throws
// std::runtime_error on a non-zero status.
void CreateStorage(const std::filesystem::path& folder);
// Creates the storage when needed and writes `rows` through a writable
// Open and AddMessages (one call). Returns the AddMessages status.
std::uint32_t AddRows(const std::filesystem::path& folder, const std::vector<Row>& rows);
// The same for sources (SaveSource).
void SaveSources(const std::filesystem::path& folder, const std::vector<SyslogSource>& sources);
// A source with the Id, address text and name given (IpHi and IpLo 0).
SyslogSource Source(std::int32_t id, const std::string& address, const std::string& name);
// Source 1, "host" at 192.0.2.1: the one sender of most small storages.
SyslogSource HostSource();
// `count` rows of source `src` with the text `msg`, one a millisecond from
// `first` (ticks) on, going round the five banks (row i in bank i % 5).
std::vector<Row> RowsEveryMillisecond(int count, std::int64_t first, std::int32_t src = 1,
                                      const std::string& msg = "m");

// Switches common.bank and the five banks in `folder` to WAL mode, each
// closed cleanly (no "-wal" or "-shm" left), then inserts `logged` with raw
// SQL (the banks' triggers count them) through connections that close
// without a checkpoint: those rows stay in the "-wal" of their bank, with
// its "-shm" beside it unless `keepShm` is false.
void SwitchToWal(const std::filesystem::path& folder, const std::vector<Row>& logged = {},
                 bool keepShm = true);

// Raw access to one database file, independent of the code under test.
class RawDb {
 public:
  explicit RawDb(const std::filesystem::path& file, bool create = true);
  ~RawDb();
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;
  // Runs SQL; throws with the engine's message on failure.
  void Exec(const std::string& sql);
  // The first column of the first row as integer (-999 when there is no row).
  std::int64_t Int(const std::string& sql);
  // All rows, columns joined with '|' (NULL shown as "NULL").
  std::vector<std::string> Rows(const std::string& sql);
  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// Overwrites, in the database file `file`, the whole page that holds the
// bytes `marker` with 0xFF bytes (a page SQLite can no longer read) and
// returns the page's former bytes. Throws when the marker is not found.
std::string OverwritePageHolding(const std::filesystem::path& file, const std::string& marker);

// How many times `marker` stands in `bytes`; on the page OverwritePageHolding
// returns: how many marked rows the damaged page took with it.
int CountMarkers(const std::string& bytes, const std::string& marker);
// Every offset at which `marker` stands in `bytes`, in order, for tests that
// read what follows each marker.
std::vector<std::size_t> MarkerOffsets(const std::string& bytes, const std::string& marker);

// Every file of the folder with its bytes.
std::map<std::string, std::string> SnapshotFiles(const std::filesystem::path& folder);

// What ReadInSteps read of a storage.
struct StepwiseRead {
  std::uint32_t status = 0;        // of the first read that failed, else 0
  std::size_t damage = 0;          // damage noted by all the reads
  std::vector<std::int64_t> refs;  // every record's ref, in the order read
};

// Reads every message of the open `storage`, 7 at a time (as a batch
// reader's small reads), calling `between` before each read: where a test
// lets another writer in.
StepwiseRead ReadInSteps(CZRStorageSQLITE& storage, const std::function<void()>& between);

// The bytes of a std::string as LegacyMessage data, and back.
std::vector<std::uint8_t> Bytes(const std::string& text);
std::string Text(const std::vector<std::uint8_t>& bytes);

}  // namespace migrel::legacy_test
