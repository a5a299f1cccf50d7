// A 5.x syslog storage: a folder of six SQLite files.
//
//   common.bank     tables Sources, DnsCache2, Vars, Backups
//   errors.bank     bank 0 }
//   warnings.bank   bank 1 }
//   notices.bank    bank 2 }  each: Syslog (Tm INTEGER PRIMARY KEY, Src, Msg BLOB,
//   info.bank       bank 3 }  Aux, Data), Stats (Day, Cnt), Srcs (Id, Cnt) and the
//   debug.bank      bank 4 }  triggers TrIns2/TrDel2 that keep Stats and Srcs
//
// Tm is a count of 100-ns ticks since 1601-01-01 UTC, unique within a bank.
// Format version 1.00 is marked by Vars "Version" = 100.
//
// Use: set `folder` (ending with '/'), call Open (read-only, as the conversion
// does) or set `writable` first; call the operations; call Close. The object
// may be reopened any number of times. A writable storage's connections run
// in SQLite's serialized threading mode, so its operations may be called from
// several threads while no thread opens or closes the storage. A read-only
// storage (the conversion's source) is read row after row for millions of
// rows, where a mutex taken on every call of SQLite costs a fifth of the
// reading: its connections run in multi-thread mode, and one thread at a
// time uses it (the conversion hands it to its reading thread and takes it
// back after joining that thread).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "legacy/czr_storage.h"
#include "legacy/live_read_view.h"
#include "legacy/read_statement_cache.h"
#include "sqlite/bounded_busy_wait.h"
#include "sqlite/source_connection.h"
#include "sqlite/sqlite_database.h"
#include "sqlite/sqlite_statement.h"

namespace migrel {

// The 5.x storage interface (CZRStorage) over its SQLite files.
class CZRStorageSQLITE : public CZRStorage {
 public:
  // The bank file names in bank order: "errors.bank" ... "debug.bank".
  static const char* const kBankNames[kBankCount];

  CZRStorageSQLITE();
  // Closes the storage when it is still open.
  ~CZRStorageSQLITE() override;

  // The storage folder. It must end with '/': the file names are appended to
  // it directly (StorageFolderText makes such a text).
  std::u16string folder;
  // When true, Open opens the six existing files for reading and writing (the
  // banks with journal mode TRUNCATE); when false (the default) read-only,
  // and Open then never creates a file nor changes a byte of the six files
  // or of their companions ("-wal", "-shm"; see openUntouchedIfUnused). Write
  // operations on a read-only storage fail with the engine's read-only code 8.
  bool writable = false;
  // When true (and not `writable`), Open opens the six files to be read
  // while the syslog server still writes them (openAlongsideWriters): each
  // read is a short read transaction of its own, a bank in WAL mode is read
  // through the server's "-shm" (the only file this writes, as any SQLite
  // reader does; beside a WAL bank no connection has open, the engine
  // creates that and an empty "-wal"), and no lock keeps the server from committing
  // between two reads. So that the rows read form one consistent set
  // nonetheless, Open takes each bank's newest time together with its
  // counters in one read transaction, and reads hand out no row past that
  // time: what arrives later is not read, and liveView() counts it at Close.
  bool live = false;
  // How a read-only storage waits for a lock another process holds on one of
  // its files for a moment (a commit of the syslog server), and whom it
  // tells; a lock held longer fails Open (see openUntouchedIfUnused).
  LockWait lockWait;

  // Opens the six files. Creates nothing, not even a missing folder.
  // Read-only, each file is read as one snapshot from Open to Close, and no
  // other process can write it meanwhile (openUntouchedIfUnused): the cached
  // counts and every read agree.
  // Returns kStatusWrongState when already open. Failures, which leave the
  // storage closed:
  //   (1 << 16) | code        the engine could not be initialised
  //   (2 << 16) | code        common.bank could not be opened (14: missing)
  //   (3 << 16) | 14          common.bank or a bank is not a regular file
  //                           (after following a link: a FIFO, a device, a
  //                           folder), or, read-only: a file in WAL mode is in
  //                           use by another process (it cannot be read
  //                           without changing its "-shm"), a file in
  //                           rollback mode is being written by another
  //                           process, or its lock was held longer than
  //                           `lockWait`, or it holds an interrupted
  //                           transaction (a hot journal)
  //   (6 << 16) | code * 10   common.bank has no table Sources (or is no database)
  //   (6 << 16) | code * 20   common.bank has no table DnsCache2
  //   (8 << 16) | code        a bank could not be opened (14: missing) or is
  //                           no readable database (26, 11)
  // A bank without table Stats opens; its cached count is then -1. A bank
  // without table Syslog opens too (HasMessageTable tells).
  std::uint32_t Open() override;
  // Whether the open bank `bank` has table Syslog, the table of its messages;
  // false for a bank outside 0..4, a closed storage, or when it cannot tell.
  bool HasMessageTable(int bank) const;
  // After a failed Open: the file that failed and why, as
  // "<folder>common.bank: file is not a database" or
  // "<folder>errors.bank: database is locked"; empty after a successful one.
  const std::string& OpenFailure() const { return openFailure; }
  // The files of the open storage that are read without being kept from
  // writers (SourceConnection::openToWriters): the path ("<folder>info.bank")
  // and why.
  std::vector<std::pair<std::string, std::string>> FilesOpenToWriters() const;
  // A live storage's view (see `live`): each bank's last time read, and,
  // once closed, how many messages arrived past it; the longest read.
  // `live` is false in it for a storage not opened live.
  LiveReadView liveView() const;
  // Commits what AddMessage left pending, finalizes the statements and closes
  // the connections. Does not shut the engine down, so other connections of
  // the process stay usable. kStatusWrongState when not open.
  std::uint32_t Close() override;

  // Closes the storage, then deletes common.bank and the five banks with their
  // "-journal" files; stops at the first file whose deletion fails and returns
  // its system error number (phase 0). kStatusNotOpen when closed. The
  // storage is closed afterwards whatever the result.
  std::uint32_t DeleteFiles() override;

  // Vars. The name is bound as a parameter, so any text is a valid name.
  // Set: phase 0 prepare, 2 bind, 4 step. Get: phase 0 prepare, 2 step; a
  // missing variable gives (2 << 16) | 101 and leaves `value` unchanged.
  // An integer is stored as its decimal text and reads back as the integer.
  std::uint32_t SetVarText(const std::u16string& value, const std::string& name) override;
  std::uint32_t SetVarInt(std::int64_t value, const std::string& name) override;
  std::uint32_t GetVarText(std::u16string& value, const std::string& name) override;
  std::uint32_t GetVarInt(std::int64_t& value, const std::string& name) override;
  // No effect: kStatusWrongState when open, kStatusNotOpen when closed.
  std::uint32_t Reserved() override;

  // Empties DnsCache2 (engine code, phase 0).
  std::uint32_t ClearDnsCache() override;
  // Writes DnsCache2 slot `slot` (its row id) with the address halves, the
  // name (NULL when empty) and the time. Phases 0 reset, 2 bind, 4 step.
  std::uint32_t PutDnsCacheEntry(std::uint64_t addressHigh, std::uint64_t addressLow,
                                 const std::string& name, std::int32_t time,
                                 std::int32_t slot) override;

  // Clears `sources` and adds every row of Sources in ascending Id order,
  // holding the container's lock throughout. Returns 0 even when the table
  // cannot be read; the container then holds the rows read so far.
  std::uint32_t LoadSources(CSyslogSources& sources) override;
  // Inserts or replaces the Sources row of `source.Id`. Engine code of the
  // prepare or the step (phase 0).
  std::uint32_t SaveSource(const SyslogSource& source) override;
  // Appends one entry per Srcs row of `bank` to `ids` and `counts` (messages
  // of that source in the bank). kStatusInvalid for a bank outside 0..4, else 0.
  std::uint32_t ReadSourceCounts(int bank, std::vector<std::int32_t>& ids,
                                 std::vector<std::int64_t>& counts) override;

  // Inserts one message into the bank of `message->ref` (with `aux` as its Aux
  // text, NULL when null or empty) inside a transaction that stays open until
  // CommitMessages. A bank already holding a message at that time gets it at
  // the next free tick, and `message->ref` is updated to the time used.
  // Only usable inside CreateOrUpgrade, which prepares the insert statement;
  // elsewhere it fails with the engine's misuse code 21.
  // kStatusInvalid for a null message, kStatusBadBank for bank bits 5..7.
  std::uint32_t AddMessage(LegacyMessage* message, const std::string* aux) override;
  // Commits the transactions AddMessage left open. Returns kStatusWrongState.
  std::uint32_t CommitMessages() override;
  // Inserts a batch, one transaction per bank involved. Skips null entries,
  // sources <= 0, empty data and bank bits 5..7. Collisions move a message to
  // the next free tick and update its ref. Returns the status of the last
  // insert, kStatusWrongState when nothing was inserted.
  std::uint32_t AddMessages(const std::vector<LegacyMessage*>& messages) override;
  // Deletes messages by reference (bank bits 5..7 skipped), one transaction
  // per bank. Returns the status of the last reference (0 for none).
  std::uint32_t DeleteMessages(const std::vector<std::int64_t>& refs) override;

  // Appends to `*out` one record per reference naming an existing message, in
  // the order of `refs`; data cut to `maxBytes` (taken unsigned, 0 = no limit)
  // and read as ReadMessages reads it.
  // kStatusInvalid when `out` is null, else 0. `withAux` has no effect.
  std::uint32_t GetMessages(const std::vector<std::int64_t>& refs, std::int32_t maxBytes,
                            bool withAux, LegacyMessageBatch* out) override;
  // Copies the bytes from the bank's pages straight into `out` (the engine
  // never holds the value). A failure of the read is (1 << 16) | the
  // engine's code.
  std::uint32_t AppendMessageBytes(std::int64_t ref, std::string& out) override;

  // Merged read of the banks selected by `bankMask` (bit i = bank i) for the
  // times from..*to (both included), in ascending time order; on equal times
  // the lower bank comes first.
  //
  // Hands out *count records, plus every further record of another bank that
  // has exactly the time of the last one taken (those come highest bank
  // first), so a batch never ends inside a time value: the next call with
  // from = last time + 1 continues without gap or overlap. A batch with fewer
  // than *count records is the last of the range. When a record was taken
  // whose time differs from *to, *to becomes that last time - 1.
  //
  // `out` null: counting mode, only times are read and `perBank` counts them.
  // `out` holding *count records or more already: returns at once.
  // `maxBytes` (unsigned, 0 = no limit) cuts the data of each record; the
  // record's `size` keeps the whole length. The engine loads no Msg longer
  // than 100,000 bytes (nor Aux) into memory: such bytes are copied from the
  // bank's pages into the record, at most `maxBytes` of them, and a record
  // whose bytes cannot be read so is delivered empty and `damaged`.
  // `filter`: entry 0 > 0 keeps only the listed sources (entries 1..), <= 0
  // keeps all but them; fewer than two entries filter nothing.
  // `perBank` (optional): entry i is incremented for each record of bank i
  // (widened to five entries when shorter).
  // `withAux` has no effect.
  //
  // A step that fails inside a bank (a damaged page) does not end the bank:
  // the read seeks again to the smallest time after the failing one whose
  // rows can be reached, so the B-tree is descended around the damage, and
  // goes on with the first row found from there. Each such stretch is
  // recorded once for TakeReadDamage. A lock (SQLITE_BUSY or SQLITE_LOCKED
  // after the wait) is no damage: the bank's read fails with that code.
  //
  // Returns 0, or (1 << 16) | code for the first query a bank's file refused
  // (that bank then contributes nothing). A bank without table Syslog
  // contributes nothing and is no failure. kStatusInvalid when `count` or
  // `to` is null.
  std::uint32_t ReadMessages(const std::uint32_t* count, std::uint32_t bankMask,
                             std::int32_t maxBytes, bool withAux,
                             const std::vector<std::int32_t>& filter, std::int64_t from,
                             std::int64_t* to, LegacyMessageBatch* out,
                             std::vector<std::int32_t>* perBank) override;
  // A live storage (see `live`) hands out no row of a bank past the bank's
  // time in liveView(), as if the range ended there for that bank.

  std::vector<LegacyReadDamage> TakeReadDamage() override;

  // "VACUUM;" on common.bank and the five banks. The first failure, else 0.
  std::uint32_t Vacuum() override;
  // Deletes the Sources rows no bank refers to (per the banks' Srcs tables)
  // and removes them from `sources` (by Id, so only from a container that
  // keeps the by-Id index); sets `changed` when it deleted one. When a bank's
  // Srcs cannot be read, it deletes nothing. Always 0.
  std::uint32_t PurgeUnusedSources(CSyslogSources& sources, bool& changed) override;
  // Deletes, per bank, all messages older than cutoffs[bank] with one
  // statement in one transaction, then re-reads the bank's cached count.
  // Returns the engine's done code 101 when every bank completed, else the
  // first failing code; kStatusInvalid when fewer than five cut-offs are
  // given. `stopEvent` is not consulted: each bank is one statement.
  std::uint32_t DeleteOlderThan(const std::vector<std::int64_t>& cutoffs,
                                std::stop_token stopEvent) override;
  // Greatest Tm of the bank; 0 when it has none or cannot be read; -1 for a
  // bank outside 0..4.
  std::int64_t NewestTime(int bank) override;
  // Sum of the cached message counts of the selected banks (read at Open,
  // kept up to date by inserts and deletes; -1 entries are added as they are).
  std::int64_t CountMessages(std::uint32_t bankMask) override;
  // Appends (Day << 32) + Cnt for each Stats row of the bank. kStatusInvalid
  // for a bank outside 0..4, else 0.
  std::uint32_t ReadDayCounts(int bank, std::vector<std::int64_t>& out) override;
  // Empties Backups (engine code, phase 0).
  std::uint32_t ClearBackups() override;

  // Creates whatever is missing of the six files and their tables in the
  // existing folder, migrates the older layout (Ind/Data, DnsCache) into
  // 1.00, writes Vars "Version" = 100 and closes again. Repeating it changes
  // nothing. kStatusWrongState when open. Failures (the storage is closed
  // afterwards in every case):
  //   (1 << 16) | code        engine initialisation
  //   (2 << 16) | code        opening or creating common.bank
  //   (4 << 16) | code * f    a table of common.bank (f: 10 Sources,
  //                           20 DnsCache2, 30 Vars and Backups)
  //   (6 << 16) | code * f    preparing its statements (10, 20)
  //   (8 << 16) | code [* f]  a bank: opening (1), journal mode (10), index,
  //                           Stats or Srcs (10), insert statement (20),
  //                           TrIns2 (30), TrDel2 (40)
  //   (14 << 16) | code       the migration of an older bank did not complete;
  //                           its old tables are kept and no version is written
  //   (16 << 16) | code       writing the version
  // After a failure of phases 1 to 8 nothing is migrated and no version written.
  std::uint32_t CreateOrUpgrade() override;

 private:
  // Opens `fileName` of the folder into `db` as Open describes (`phase` for
  // a file that cannot be opened); records the failure in openFailure.
  std::uint32_t OpenFile(const char* fileName, std::uint32_t phase, migrel::SourceConnection& db);
  std::uint32_t BeginTransaction(int bank);
  std::uint32_t CommitTransaction(int bank);
  std::uint32_t InsertRow(sqlite3_stmt* statement, LegacyMessage& message, const std::string* aux);
  // The merged read of ReadMessages, untimed.
  std::uint32_t ReadMerged(const std::uint32_t* count, std::uint32_t bankMask,
                           std::int32_t maxBytes, const std::vector<std::int32_t>& filter,
                           std::int64_t from, std::int64_t* to, LegacyMessageBatch* out,
                           std::vector<std::int32_t>* perBank);
  // Live: makes `seek(i)` (the first seek of bank i, which takes its read
  // lock) for every bank i set in `banks`, keeping its result in sought[i],
  // without ever waiting for one bank's lock while holding another's: the
  // server may hold the one and wait for the other (its transactions span
  // banks). A seek that would have to wait so makes all seeks done let go
  // (`letGo(i)`, which resets the statement), waits for that bank alone, and
  // all begin again; past the wait's limit a seek waits whatever is held.
  void SeekWithoutHoldWait(const std::array<bool, kBankCount>& banks,
                           std::array<int, kBankCount>& sought,
                           const std::function<int(std::size_t)>& seek,
                           const std::function<void(std::size_t)>& letGo);
  // How long the banks' connections waited for other connections' locks so
  // far, in all.
  std::chrono::steady_clock::duration WaitedForLocks() const;
  // Live: reads the bank's newest time and its counters in one read
  // transaction. The engine's code of a read that failed (SQLITE_BUSY after
  // the wait), else SQLITE_OK.
  int TakeLiveView(int bank);
  // Live, before closing: how many rows each bank gained since its view.
  void CountArrivedLater();
  // Keeps `held` when it is the longest read so far.
  void NoteRead(std::chrono::steady_clock::duration held);
  std::uint32_t UpgradeOldLayout();
  std::uint32_t MigrateOldBank(int bank);
  // Reads Srcs of a bank; false when the table could not be read to the end.
  bool ReadSourceCountsChecked(int bank, std::vector<std::int32_t>& ids,
                               std::vector<std::int64_t>& counts);
  void RefreshMessageCount(int bank);
  void AdjustMessageCount(int bank, std::int64_t delta);
  std::string FilePath(const char* fileName) const;
  // Records a damaged stretch unless the same one was recorded before.
  void NoteReadDamage(const LegacyReadDamage& damage);
  sqlite3* Bank(int bank) const { return bankDb[static_cast<std::size_t>(bank)].get(); }

  std::array<migrel::SourceConnection, kBankCount> bankDb;
  ReadStatementCache readStatements;  // the banks' range queries between reads
  std::array<migrel::SqliteStatement, kBankCount> insertAuxStmt;
  migrel::SourceConnection commonDb;
  migrel::SqliteStatement sourceInsertStmt;
  migrel::SqliteStatement dnsCacheStmt;
  std::array<std::int64_t, kBankCount> messageCount{};
  mutable std::array<std::mutex, kBankCount> countLock;
  std::array<std::int32_t, kBankCount> txDepth{};
  std::array<std::mutex, kBankCount> txLock;
  std::array<bool, kBankCount> txPending{};
  // Live: the view (guarded by liveLock), and the count each bank's counters
  // gave with it.
  mutable std::mutex liveLock;
  LiveReadView live_;
  std::array<std::int64_t, kBankCount> liveCounted_{};
  // The failure of the last Open (OpenFailure).
  std::string openFailure;
  // Damaged stretches met by reads: all of them (so each is handed out once),
  // and how many were handed out.
  std::mutex damageLock;
  std::vector<LegacyReadDamage> readDamage;
  std::size_t readDamageTaken = 0;
};

// The separator that ends a storage folder text: '/' on every system (the
// Windows file functions take it as they take a backslash).
inline constexpr char16_t kStorageFolderSeparator = u'/';

// `folder` as CZRStorageSQLITE::folder wants it: a text that is not empty
// and does not end with the separator gets one appended; others are returned
// unchanged.
std::u16string StorageFolderText(std::u16string folder);

}  // namespace migrel
