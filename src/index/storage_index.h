// The index database "storage.index" of a 6.2 storage folder: its creation,
// its opening, and an in-memory mirror of its originators, groups and parsers.
//
// The index holds the settings "version" (always "6") and "timezone" (the IANA
// name of the zone the data files are laid out in), the 32 facility names, and
// three lists that any connection may change. Triggers inside the index count
// the row changes of each list in table Changes; the object re-reads a list
// only when that list's counter moved since the last read.
//
// Errors are reported as exceptions: std::runtime_error (SqliteError, which
// also carries the code, where the text ends in "Error {code}: {sqlite text}")
// and std::filesystem::filesystem_error for folder problems. No operation runs
// an explicit transaction: every statement commits by itself.
//
// Threads: open, close and the insert of addOriginator are serialised by one
// mutex. The lists are not guarded against concurrent readers; they are meant
// to be used from the thread that opens the index.
#pragma once

#include <date/tz.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "index/originator.h"
#include "index/originator_group.h"
#include "index/parser_definition.h"
#include "platform/file_system.h"
#include "platform/held_folder.h"
#include "sqlite/sqlite_database.h"
#include "sqlite/sqlite_error.h"

namespace migrel {

class StorageIndex {
 public:
  // File name of the index inside a storage folder.
  static constexpr const char* kFileName = "storage.index";
  // Value of the setting "version" that this system writes and accepts.
  static constexpr const char* kVersion = "6";

  // Closed: no folder, no zone, empty lists, all counters -1.
  StorageIndex() = default;
  StorageIndex(const StorageIndex&) = delete;
  StorageIndex& operator=(const StorageIndex&) = delete;

  // Creates `folder` (with its parents, through `files`) and a new index in
  // it: schema, the 32 default facility names (the process-wide facility
  // table is reset to its defaults first), "timezone" and, last, "version" =
  // "6", all in one transaction. An index whose creation stopped early
  // therefore cannot be opened.
  //
  // The storage zone is `zoneName` when given, else the machine's zone
  // (machineTimeZone()); the setting receives the located zone's own name.
  // The zone is resolved before anything is written: an unknown `zoneName`
  // throws "Invalid time zone: {}. Error: {}" and leaves the disk untouched.
  //
  // Throws filesystem_error ("create_directories", "exists"), runtime_error
  // "Failed to create the storage folder", SqliteError "Failed to create
  // storage index: {file}. Error {}: {}" / "Failed to create storage
  // structure: {file}. Error {}: {}" (also when the folder already holds an
  // index, or when a failure ended the transaction; tables already there
  // are left untouched), and the setting errors below. A failure leaves the
  // index file without any of the new content. With `held` (the folder as
  // held, not owned; may be null) the index and its journal are created
  // beneath the folder held, never through a link that took its place
  // (HeldFolder::sqliteVfsName).
  static void create(const std::filesystem::path& folder,
                     std::optional<std::string_view> zoneName = std::nullopt,
                     FileSystem& files = FileSystem::standard(), const HeldFolder* held = nullptr);

  // Opens the index of `folder` read-only, checks "version" is exactly "6",
  // locates the zone of "timezone", loads the facility names stored in the
  // index into the process-wide facility table (empty or missing names keep
  // the defaults), reads the three lists and marks the object open.
  //
  // Throws filesystem_error ("exists"), runtime_error "Storage index does not
  // exist." (nothing is created), the errors of openDatabase, readSetting
  // (index_tables.h) and reload, "Incorrect storage version {value}" and
  // "Invalid time zone: {name}. Error: {library text}". A failed open leaves isOpen() unchanged;
  // members it assigned before failing keep their new values. With `held`
  // (the folder as held, not owned; may be null) this and every later
  // openDatabase opens the index beneath the folder held, as create does.
  void open(const std::filesystem::path& folder, const HeldFolder* held = nullptr);

  // Empties the lists and sets the counters back to -1. The folder, the index
  // path, the zone and the facility table keep their values, so the storage
  // zone stays readable after close. Does nothing on a closed object.
  void close();

  // A new connection to indexPath(): read-write (with the index pragmas,
  // whose failures are only logged) or read-only; never creates the file.
  // Throws SqliteError "Failed to open storage index: {path}. Error {}: {}".
  SqliteDatabase openDatabase(bool writable) const;

  // Inserts `originator` (parser, id, name, description, enabled; Config stays
  // NULL) and sets its `index` to the new row's Indx. The in-memory lists are
  // not touched: the next reload sees the raised counter and re-reads them.
  // Throws SqliteError "Failed to add originator: {id} / {name}. Error {}: {}"
  // (code 19 for a duplicate Id; `index` is then unchanged).
  void addOriginator(sqlite3* db, Originator& originator);

  // Adds `originators` in order, as addOriginator each, inside one transaction
  // on `db` (which must have none open), and sets their indexes. The index is
  // left exactly as adding them one per transaction would leave it (rows,
  // Indx values, the AUTOINCREMENT sequence and the Changes counter): when one
  // fails, the ones before it are committed, it and the later ones are absent,
  // and its exception is stored in `failure`. A transaction that cannot be
  // committed as a whole is redone one originator per transaction. Returns the
  // number added. The in-memory lists are not touched.
  std::size_t addOriginators(sqlite3* db, std::vector<Originator>& originators,
                             std::exception_ptr& failure);

  // Re-reads each list whose change counter differs from the one last read
  // (originators, then groups, then parsers) and links groups to originators
  // when either of the first two was re-read. Returns true when any list was
  // re-read. Stops at the first exception; the failed list's counter goes back
  // to -1 so that the next reload reads it again.
  bool reload(sqlite3* db);

  bool isOpen() const { return isOpen_.load(); }
  const std::filesystem::path& folder() const { return folder_; }
  // UTF-8 name of the index file: the name handed to SQLite and used in texts.
  const std::string& indexPath() const { return indexPath_; }
  // The storage zone read by the last open (kept after close); null before.
  const std::string& timeZoneName() const { return timeZoneName_; }
  const date::time_zone* timeZone() const { return timeZone_; }

  // Whether the readers also read the Description columns (false by default).
  bool withDescriptions() const { return withDescriptions_; }
  void setWithDescriptions(bool value) { withDescriptions_ = value; }

  const std::vector<std::shared_ptr<Originator>>& originators() const { return originators_; }
  const std::map<std::int32_t, std::shared_ptr<Originator>>& originatorsByIndex() const {
    return originatorsByIndex_;
  }
  const std::unordered_map<std::string, std::shared_ptr<Originator>>& originatorsById() const {
    return originatorsById_;
  }
  const std::vector<OriginatorGroup>& groups() const { return groups_; }
  const std::vector<ParserDefinition>& parsers() const { return parsers_; }

  // The counter value of each list's last read; -1 when none was read.
  std::int64_t originatorsCounter() const { return originatorsCounter_.load(); }
  std::int64_t groupsCounter() const { return groupsCounter_.load(); }
  std::int64_t parsersCounter() const { return parsersCounter_.load(); }

 private:
  // Re-reads one list with `read` when its change counter (Changes row
  // `type`) differs from `counter`. The counter is stored before the list is
  // read; when the read fails it goes back to -1, because the list then holds
  // only part of the rows, and the exception passes on. True when read.
  bool reloadList(sqlite3* db, const char* type, std::atomic<std::int64_t>& counter,
                  void (StorageIndex::*read)(sqlite3*));

  // Replace the list with the rows of the table. On a failing step the list
  // keeps the rows read so far (for originators both maps stay empty) and
  // SqliteError "Failed to to read originators|groups|parsers. Error {}: {}"
  // is thrown.
  void readOriginators(sqlite3* db);
  void readGroups(sqlite3* db);
  void readParsers(sqlite3* db);

  // Rebuilds every originator's groupIndexes and groupNames from groups();
  // member values without an originator are ignored.
  void linkGroups();

  std::atomic<bool> isOpen_{false};
  std::filesystem::path folder_;
  bool withDescriptions_ = false;
  std::string indexPath_;
  const HeldFolder* held_ = nullptr;  // the folder as held by the last open, or null
  std::string timeZoneName_;
  const date::time_zone* timeZone_ = nullptr;
  std::mutex lock_;
  std::vector<std::shared_ptr<Originator>> originators_;
  std::map<std::int32_t, std::shared_ptr<Originator>> originatorsByIndex_;
  std::unordered_map<std::string, std::shared_ptr<Originator>> originatorsById_;
  std::vector<OriginatorGroup> groups_;
  std::vector<ParserDefinition> parsers_;
  std::atomic<std::int64_t> originatorsCounter_{-1};
  std::atomic<std::int64_t> groupsCounter_{-1};
  std::atomic<std::int64_t> parsersCounter_{-1};
};

}  // namespace migrel
