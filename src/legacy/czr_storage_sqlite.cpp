// CZRStorageSQLITE: opening, closing, transactions, variables, creation and
// the migration of the older layout.
#include "legacy/czr_storage_sqlite.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "legacy/legacy_sqlite_util.h"
#include "platform/entry_kind.h"
#include "sqlite/untouched_open.h"
#include "text/utf8.h"

namespace migrel {

using legacy_detail::Exec;
using legacy_detail::Prepare;
using migrel::columnText;
using migrel::SqliteDatabase;
using migrel::SqliteStatement;
using migrel::toUtf8;

const char* const CZRStorageSQLITE::kBankNames[kBankCount] = {
    "errors.bank", "warnings.bank", "notices.bank", "info.bank", "debug.bank"};

namespace {

constexpr const char* kCommonName = "common.bank";

constexpr const char* kSourceInsertSql =
    "INSERT OR IGNORE INTO Sources (IpHi, IpLo, IpStr, Name) VALUES (?1, ?2, ?3, ?4);";
constexpr const char* kDnsCacheSql =
    "REPLACE INTO DnsCache2 (_rowid_, IpHi, IpLo, Tm, Name) VALUES (?1, ?2, ?3, ?4, ?5);";
constexpr const char* kInsertAuxSql =
    "INSERT INTO Syslog (Tm, Src, Msg, Aux) VALUES (?1, ?2, ?3, ?4);";

// The tables of common.bank with the factor that marks a failure of each.
struct FactoredSql {
  const char* sql;
  std::uint32_t factor;
};
constexpr FactoredSql kCommonTables[] = {
    {"CREATE TABLE IF NOT EXISTS Sources (Id INTEGER PRIMARY KEY, IpHi INTEGER, IpLo INTEGER, "
     "IpStr TEXT, Name TEXT);",
     10},
    {"CREATE TABLE IF NOT EXISTS DnsCache2 (IpHi INTEGER, IpLo INTEGER, Tm INTEGER, Name TEXT);",
     20},
    {"CREATE TABLE IF NOT EXISTS Vars (Name TEXT PRIMARY KEY, Value TEXT);", 30},
    {"CREATE TABLE IF NOT EXISTS Backups (Date INTEGER PRIMARY KEY, Result INTEGER, Folder TEXT, "
     "Aux TEXT);",
     30},
};

constexpr const char* kCreateSyslogSql =
    "CREATE TABLE Syslog (Tm INTEGER PRIMARY KEY, Src INTEGER, Msg BLOB, Aux TEXT, Data INTEGER);";
constexpr const char* kCreateBySrcSql = "CREATE INDEX IF NOT EXISTS BySrc ON Syslog (Src);";
// Run after the Syslog table (and its index) in this order.
constexpr FactoredSql kBankTables[] = {
    {"CREATE TABLE IF NOT EXISTS Stats (Day INTEGER PRIMARY KEY, Cnt INTEGER DEFAULT 0);", 10},
    {"CREATE TABLE IF NOT EXISTS Srcs (Id INTEGER PRIMARY KEY, Cnt INTEGER DEFAULT 0);", 10},
    {"CREATE TRIGGER IF NOT EXISTS TrIns2 AFTER INSERT ON Syslog BEGIN INSERT OR IGNORE INTO "
     "Stats (Day) VALUES (round(new.Tm/864000000000));UPDATE Stats SET Cnt = Cnt + 1 WHERE Day = "
     "round(new.Tm/864000000000);INSERT OR IGNORE INTO Srcs (Id) VALUES (new.Src);UPDATE Srcs SET "
     "Cnt = Cnt + 1 WHERE Id = new.Src;END;",
     30},
    {"CREATE TRIGGER IF NOT EXISTS TrDel2 AFTER DELETE ON Syslog BEGIN UPDATE Stats SET Cnt = Cnt "
     "- 1 WHERE Day = round(old.Tm/864000000000);DELETE FROM Stats WHERE Day = "
     "round(old.Tm/864000000000) AND Cnt = 0;UPDATE Srcs SET Cnt = Cnt - 1 WHERE Id = "
     "old.Src;DELETE FROM Srcs WHERE Id = old.Src AND Cnt = 0;END;",
     40},
};

// The pause between two tries of a live storage's busy handler.
constexpr std::chrono::microseconds kLivePause{200};

constexpr int kReadWriteFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
constexpr int kCreateFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;

// Reading the schema makes SQLite look at the file: a file that is no
// database (26) or whose first page is damaged (11) fails here instead of
// passing as an empty bank.
int CheckReadable(sqlite3* db) {
  return Exec(db, "SELECT count(*) FROM sqlite_master;");
}

// True when `db` has a table of that name; false also when it cannot tell.
bool HasTable(sqlite3* db, const char* name) {
  migrel::SqliteStatement statement;
  if (Prepare(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1;", statement) !=
      SQLITE_OK) {
    return false;
  }
  sqlite3_bind_text(statement.get(), 1, name, -1, SQLITE_STATIC);
  return sqlite3_step(statement.get()) == SQLITE_ROW;
}

}  // namespace

std::u16string StorageFolderText(std::u16string folder) {
  if (!folder.empty() && folder.back() != kStorageFolderSeparator) {
    folder += kStorageFolderSeparator;
  }
  return folder;
}

CZRStorageSQLITE::CZRStorageSQLITE() = default;

CZRStorageSQLITE::~CZRStorageSQLITE() {
  if (isOpen) Close();
}

std::string CZRStorageSQLITE::FilePath(const char* fileName) const {
  return toUtf8(folder) + fileName;
}

std::uint32_t CZRStorageSQLITE::OpenFile(const char* fileName, std::uint32_t phase,
                                         migrel::SourceConnection& db) {
  const std::string path = FilePath(fileName);
  // The UTF-8 text names the file; a path made from it as a plain string
  // would read it in the ANSI code page on Windows.
  const std::filesystem::path file = migrel::pathFromUtf8(path);
  const migrel::EntryKind kind = migrel::entryKindOf(file);
  int rc = SQLITE_OK;
  if (kind == migrel::EntryKind::Missing) {
    rc = SQLITE_CANTOPEN;
  } else if (kind != migrel::EntryKind::RegularFile) {
    // Opening a FIFO would wait for a writer forever, and a device such as
    // /dev/zero reads as an empty database: neither is a storage file.
    openFailure = fmt::format("{}: not a regular file but {}", path, migrel::entryKindText(kind));
    return MakeZRStatus(3, SQLITE_CANTOPEN);
  } else if (writable) {
    db = migrel::SourceConnection(SqliteDatabase::openFile(file, kReadWriteFlags, rc));
  } else if (live) {
    std::string why;
    // The server's commits are met all the time, each over within a
    // millisecond or two: a pause of 5 ms each would cost the read most of
    // its time.
    LockWait wait = lockWait;
    wait.pause = std::min<std::chrono::microseconds>(wait.pause, kLivePause);
    db = migrel::openAlongsideWriters(file, SQLITE_OPEN_NOMUTEX, why, wait);
    if (!db) {
      openFailure = fmt::format("{}: {}", path, why);
      return MakeZRStatus(3, SQLITE_CANTOPEN);
    }
  } else {
    std::string why;
    db = migrel::openUntouchedIfUnused(file, SQLITE_OPEN_NOMUTEX, why, lockWait);
    if (!db) {
      openFailure = fmt::format("{}: {}", path, why);
      return MakeZRStatus(3, SQLITE_CANTOPEN);
    }
  }
  if (rc != SQLITE_OK) {
    openFailure = fmt::format("{}: {}", path, sqlite3_errstr(rc));
    return MakeZRStatus(phase, static_cast<std::uint32_t>(rc));
  }
  return 0;
}

std::uint32_t CZRStorageSQLITE::Open() {
  if (isOpen) return kStatusWrongState;
  isOpen = true;

  {
    std::lock_guard<std::mutex> guard(damageLock);
    readDamage.clear();
    readDamageTaken = 0;
  }

  std::uint32_t status = 0;
  openFailure.clear();
  // The status word cannot tell which bank failed, nor the code behind a
  // factor: the cause is kept as text for the caller's message.
  auto fail = [&](const char* fileName, int rc, const char* what) {
    openFailure = fmt::format("{}{}: {}{}", FilePath(""), fileName, what, sqlite3_errstr(rc));
  };
  if (const int rc = sqlite3_initialize(); rc != SQLITE_OK) {
    status = MakeZRStatus(1, static_cast<std::uint32_t>(rc));
    openFailure = fmt::format("SQLite could not be initialised: {}", sqlite3_errstr(rc));
  } else {
    status = OpenFile(kCommonName, 2, commonDb);
  }
  if (status != 0) {
    // common.bank did not open: nothing else is tried.
  } else if (const int rc = Prepare(commonDb.get(), kSourceInsertSql, sourceInsertStmt);
             rc != SQLITE_OK) {
    status = MakeZRStatus(6, static_cast<std::uint32_t>(rc) * 10);
    fail(kCommonName, rc, rc == SQLITE_ERROR ? "no table Sources: " : "");
  } else if (const int rc = Prepare(commonDb.get(), kDnsCacheSql, dnsCacheStmt); rc != SQLITE_OK) {
    status = MakeZRStatus(6, static_cast<std::uint32_t>(rc) * 20);
    fail(kCommonName, rc, rc == SQLITE_ERROR ? "no table DnsCache2: " : "");
  } else {
    for (int bank = 0; bank < kBankCount && status == 0; ++bank) {
      auto& db = bankDb[static_cast<std::size_t>(bank)];
      if (status = OpenFile(kBankNames[bank], 8, db); status != 0) break;
      if (const int rc = CheckReadable(db.get()); rc != SQLITE_OK) {
        status = MakeZRStatus(8, static_cast<std::uint32_t>(rc));
        fail(kBankNames[bank], rc, "");
      } else if (writable) {
        if (const int mode = Exec(db.get(), "PRAGMA journal_mode = TRUNCATE;"); mode != SQLITE_OK) {
          status = MakeZRStatus(8, static_cast<std::uint32_t>(mode) * 10);
          fail(kBankNames[bank], mode, "");
        }
      }
    }
  }
  {
    std::lock_guard<std::mutex> guard(liveLock);
    live_ = LiveReadView();
    live_.live = live && !writable && status == 0;
  }
  for (int bank = 0; bank < kBankCount && status == 0; ++bank) {
    if (!live || writable) {
      RefreshMessageCount(bank);
    } else if (const int rc = TakeLiveView(bank); rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
      // A view not taken would leave the bank unread: a lock is waited for,
      // never a reason to skip a bank.
      status = MakeZRStatus(3, SQLITE_CANTOPEN);
      openFailure =
          fmt::format("{}: {}", FilePath(kBankNames[bank]),
                      migrel::lockHeldProblem(migrel::pathFromUtf8(FilePath(kBankNames[bank])),
                                              lockWait.limit, true));
    }
  }
  if (status != 0) {
    Close();
    return status;
  }
  return 0;
}

int CZRStorageSQLITE::TakeLiveView(int bank) {
  sqlite3* db = Bank(bank);
  // The newest time and the counters from one snapshot of the bank: the
  // rows up to that time are exactly the rows the counters count.
  const bool inTransaction = Exec(db, "BEGIN;") == SQLITE_OK;
  std::int64_t newest = LiveReadView::kNoRows;
  migrel::SqliteStatement statement;
  int rc = Prepare(db, "SELECT max(Tm) FROM Syslog;", statement);
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(statement.get());
    if (rc == SQLITE_ROW && sqlite3_column_type(statement.get(), 0) != SQLITE_NULL) {
      newest = sqlite3_column_int64(statement.get(), 0);
    }
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
  } else if (rc == SQLITE_ERROR) {
    rc = SQLITE_OK;  // no table Syslog: no message to read
  }
  statement.reset();
  if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_LOCKED) {
    // A bank whose newest time cannot be read is read without a bound: its
    // reads meet what failed here and report it, as they do when not live.
    newest = std::numeric_limits<std::int64_t>::max();
    rc = SQLITE_OK;
  }
  RefreshMessageCount(bank);
  if (inTransaction) Exec(db, "COMMIT;");
  const auto i = static_cast<std::size_t>(bank);
  std::lock_guard<std::mutex> countGuard(countLock[i]);
  std::lock_guard<std::mutex> guard(liveLock);
  live_.lastTime[i] = newest;
  liveCounted_[i] = messageCount[i];
  return rc;
}

void CZRStorageSQLITE::CountArrivedLater() {
  for (int bank = 0; bank < kBankCount; ++bank) {
    const auto i = static_cast<std::size_t>(bank);
    std::int64_t now = -1;
    migrel::SqliteStatement statement;
    if (Bank(bank) != nullptr &&
        Prepare(Bank(bank), "SELECT sum(Cnt) FROM Stats;", statement) == SQLITE_OK &&
        sqlite3_step(statement.get()) == SQLITE_ROW) {
      now = sqlite3_column_int64(statement.get(), 0);
    }
    std::lock_guard<std::mutex> guard(liveLock);
    // The server's own retention may delete rows meanwhile: a bank that
    // shrank gained nothing that can be told.
    live_.arrivedLater[i] =
        now < 0 || liveCounted_[i] < 0 ? -1 : std::max<std::int64_t>(0, now - liveCounted_[i]);
  }
}

std::chrono::steady_clock::duration CZRStorageSQLITE::WaitedForLocks() const {
  std::chrono::steady_clock::duration waited{};
  for (const auto& db : bankDb) waited += db.waited();
  return waited;
}

void CZRStorageSQLITE::NoteRead(std::chrono::steady_clock::duration held) {
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(held);
  std::lock_guard<std::mutex> guard(liveLock);
  if (nanoseconds > live_.longestRead) live_.longestRead = nanoseconds;
}

LiveReadView CZRStorageSQLITE::liveView() const {
  std::lock_guard<std::mutex> guard(liveLock);
  return live_;
}

std::uint32_t CZRStorageSQLITE::Close() {
  if (!isOpen) return kStatusWrongState;
  isOpen = false;
  // Messages added with AddMessage and not yet committed would be rolled back
  // by closing the connection: commit them. With the connections gone no
  // transaction can remain, so every nesting depth starts again at 0.
  CommitMessages();
  readStatements.clear();
  if (liveView().live) CountArrivedLater();
  for (int bank = 0; bank < kBankCount; ++bank) {
    const auto i = static_cast<std::size_t>(bank);
    {
      std::lock_guard<std::mutex> guard(txLock[i]);
      txDepth[i] = 0;
    }
    insertAuxStmt[i].reset();
    bankDb[i].reset();
  }
  sourceInsertStmt.reset();
  dnsCacheStmt.reset();
  commonDb.reset();
  return 0;
}

std::vector<std::pair<std::string, std::string>> CZRStorageSQLITE::FilesOpenToWriters() const {
  std::vector<std::pair<std::string, std::string>> files;
  auto add = [&](const char* name, const migrel::SourceConnection& db) {
    if (!db.openToWriters().empty()) files.emplace_back(FilePath(name), db.openToWriters());
  };
  add(kCommonName, commonDb);
  for (int bank = 0; bank < kBankCount; ++bank) {
    add(kBankNames[bank], bankDb[static_cast<std::size_t>(bank)]);
  }
  return files;
}

bool CZRStorageSQLITE::HasMessageTable(int bank) const {
  if (bank < 0 || bank >= kBankCount) return false;
  return HasTable(Bank(bank), "Syslog");
}

void CZRStorageSQLITE::RefreshMessageCount(int bank) {
  std::int64_t count = -1;
  migrel::SqliteStatement statement;
  if (Prepare(Bank(bank), "SELECT sum(Cnt) FROM Stats;", statement) == SQLITE_OK &&
      sqlite3_step(statement.get()) == SQLITE_ROW) {
    count = sqlite3_column_int64(statement.get(), 0);  // NULL (no rows) reads as 0
  }
  std::lock_guard<std::mutex> guard(countLock[static_cast<std::size_t>(bank)]);
  messageCount[static_cast<std::size_t>(bank)] = count;
}

void CZRStorageSQLITE::AdjustMessageCount(int bank, std::int64_t delta) {
  std::lock_guard<std::mutex> guard(countLock[static_cast<std::size_t>(bank)]);
  auto& count = messageCount[static_cast<std::size_t>(bank)];
  if (count >= 0) count += delta;  // an unknown count (-1) stays unknown
}

std::uint32_t CZRStorageSQLITE::BeginTransaction(int bank) {
  const auto i = static_cast<std::size_t>(bank);
  std::lock_guard<std::mutex> guard(txLock[i]);
  if (txDepth[i]++ == 0) return static_cast<std::uint32_t>(Exec(Bank(bank), "BEGIN;"));
  return kStatusWrongState;
}

std::uint32_t CZRStorageSQLITE::CommitTransaction(int bank) {
  const auto i = static_cast<std::size_t>(bank);
  std::lock_guard<std::mutex> guard(txLock[i]);
  if (txDepth[i] <= 0) return kStatusWrongState;  // nothing begun
  if (txDepth[i]-- != 1) return kStatusWrongState;
  sqlite3* db = Bank(bank);
  const int rc = Exec(db, "COMMIT;");
  // A failed COMMIT can leave the transaction open; end it so that the
  // connection agrees with the depth of 0.
  if (rc != SQLITE_OK && db != nullptr && sqlite3_get_autocommit(db) == 0) Exec(db, "ROLLBACK;");
  return static_cast<std::uint32_t>(rc);
}

// --- Variables ---------------------------------------------------------------

namespace {

// REPLACE INTO Vars with ?1 = the value (bound by `bindValue`) and ?2 = name.
template <typename BindValue>
std::uint32_t SetVar(sqlite3* db, const std::string& name, BindValue bindValue) {
  migrel::SqliteStatement statement;
  if (const int rc = Prepare(db, "REPLACE INTO Vars (Name, Value) VALUES (?2, ?1);", statement);
      rc != SQLITE_OK) {
    return MakeZRStatus(0, static_cast<std::uint32_t>(rc));
  }
  int rc = bindValue(statement.get());
  if (rc == SQLITE_OK) {
    rc = sqlite3_bind_text64(statement.get(), 2, name.data(), name.size(), SQLITE_TRANSIENT,
                             SQLITE_UTF8);
  }
  if (rc != SQLITE_OK) return MakeZRStatus(2, static_cast<std::uint32_t>(rc));
  rc = sqlite3_step(statement.get());
  if (rc != SQLITE_DONE) return MakeZRStatus(4, static_cast<std::uint32_t>(rc));
  return 0;
}

// Steps "SELECT Value FROM Vars WHERE Name = ?1" and hands the row to `read`.
template <typename ReadValue>
std::uint32_t GetVar(sqlite3* db, const std::string& name, ReadValue read) {
  migrel::SqliteStatement statement;
  int rc = Prepare(db, "SELECT Value FROM Vars WHERE Name = ?1;", statement);
  if (rc == SQLITE_OK) {
    rc = sqlite3_bind_text64(statement.get(), 1, name.data(), name.size(), SQLITE_TRANSIENT,
                             SQLITE_UTF8);
  }
  if (rc != SQLITE_OK) return MakeZRStatus(0, static_cast<std::uint32_t>(rc));
  rc = sqlite3_step(statement.get());
  if (rc != SQLITE_ROW) return MakeZRStatus(2, static_cast<std::uint32_t>(rc));
  read(statement.get());
  return 0;
}

}  // namespace

std::uint32_t CZRStorageSQLITE::SetVarText(const std::u16string& value, const std::string& name) {
  if (!isOpen) return kStatusNotOpen;
  return SetVar(commonDb.get(), name, [&value](sqlite3_stmt* statement) {
    return sqlite3_bind_text16(statement, 1, value.data(),
                               static_cast<int>(value.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
  });
}

std::uint32_t CZRStorageSQLITE::SetVarInt(std::int64_t value, const std::string& name) {
  if (!isOpen) return kStatusNotOpen;
  return SetVar(commonDb.get(), name, [value](sqlite3_stmt* statement) {
    return sqlite3_bind_int64(statement, 1, value);
  });
}

std::uint32_t CZRStorageSQLITE::GetVarText(std::u16string& value, const std::string& name) {
  if (!isOpen) return kStatusNotOpen;
  return GetVar(commonDb.get(), name, [&value](sqlite3_stmt* statement) {
    const void* text = sqlite3_column_text16(statement, 0);
    const int bytes = sqlite3_column_bytes16(statement, 0);
    if (text == nullptr) {
      value.clear();
    } else {
      value.assign(static_cast<const char16_t*>(text),
                   static_cast<std::size_t>(bytes) / sizeof(char16_t));
    }
  });
}

std::uint32_t CZRStorageSQLITE::GetVarInt(std::int64_t& value, const std::string& name) {
  if (!isOpen) return kStatusNotOpen;
  return GetVar(commonDb.get(), name,
                [&value](sqlite3_stmt* statement) { value = sqlite3_column_int64(statement, 0); });
}

std::uint32_t CZRStorageSQLITE::Reserved() {
  return isOpen ? kStatusWrongState : kStatusNotOpen;
}

// --- Creation and migration --------------------------------------------------

std::uint32_t CZRStorageSQLITE::CreateOrUpgrade() {
  if (isOpen) return kStatusWrongState;
  isOpen = true;

  std::uint32_t status = 0;
  int opened = SQLITE_OK;
  if (const int rc = sqlite3_initialize(); rc != SQLITE_OK) {
    status = MakeZRStatus(1, static_cast<std::uint32_t>(rc));
  } else if (commonDb = migrel::SourceConnection(SqliteDatabase::openFile(
                 migrel::pathFromUtf8(FilePath(kCommonName)), kCreateFlags, opened));
             opened != SQLITE_OK) {
    status = MakeZRStatus(2, static_cast<std::uint32_t>(opened));
  }
  for (const auto& table : kCommonTables) {
    if (status != 0) break;
    if (const int rc = Exec(commonDb.get(), table.sql); rc != SQLITE_OK) {
      status = MakeZRStatus(4, static_cast<std::uint32_t>(rc) * table.factor);
    }
  }
  if (status == 0) {
    if (const int rc = Prepare(commonDb.get(), kSourceInsertSql, sourceInsertStmt);
        rc != SQLITE_OK) {
      status = MakeZRStatus(6, static_cast<std::uint32_t>(rc) * 10);
    } else if (const int rc = Prepare(commonDb.get(), kDnsCacheSql, dnsCacheStmt);
               rc != SQLITE_OK) {
      status = MakeZRStatus(6, static_cast<std::uint32_t>(rc) * 20);
    }
  }
  for (int bank = 0; bank < kBankCount && status == 0; ++bank) {
    const auto i = static_cast<std::size_t>(bank);
    if (bankDb[i] = migrel::SourceConnection(SqliteDatabase::openFile(
            migrel::pathFromUtf8(FilePath(kBankNames[bank])), kCreateFlags, opened));
        opened != SQLITE_OK) {
      status = MakeZRStatus(8, static_cast<std::uint32_t>(opened));
      break;
    }
    sqlite3* db = bankDb[i].get();
    if (const int rc = Exec(db, "PRAGMA journal_mode = TRUNCATE;"); rc != SQLITE_OK) {
      status = MakeZRStatus(8, static_cast<std::uint32_t>(rc) * 10);
      break;
    }
    // Fails when the table exists (an older or a completed bank); the index
    // then exists too or is not wanted.
    if (Exec(db, kCreateSyslogSql) == SQLITE_OK) {
      if (const int rc = Exec(db, kCreateBySrcSql); rc != SQLITE_OK) {
        status = MakeZRStatus(8, static_cast<std::uint32_t>(rc) * 10);
        break;
      }
    }
    for (const auto& table : kBankTables) {
      if (const int rc = Exec(db, table.sql); rc != SQLITE_OK) {
        status = MakeZRStatus(8, static_cast<std::uint32_t>(rc) * table.factor);
        break;
      }
    }
    if (status != 0) break;
    if (const int rc = Prepare(db, kInsertAuxSql, insertAuxStmt[i]); rc != SQLITE_OK) {
      status = MakeZRStatus(8, static_cast<std::uint32_t>(rc) * 20);
    }
  }

  // A storage that could not be completed is neither migrated nor stamped as
  // format 1.00: the status names the step that failed.
  if (status == 0) {
    if (const std::uint32_t upgraded = UpgradeOldLayout(); upgraded != 0) {
      status = MakeZRStatus(14, upgraded);
    } else if (const std::uint32_t version = SetVarInt(100, "Version"); version != 0) {
      status = MakeZRStatus(16, version);
    }
  }
  Close();
  return status;
}

std::uint32_t CZRStorageSQLITE::UpgradeOldLayout() {
  sqlite3* common = commonDb.get();
  // The older DNS cache moves over only as a whole: the old table goes only
  // when its rows were copied.
  if (HasTable(common, "DnsCache") && Exec(common, "BEGIN;") == SQLITE_OK) {
    if (Exec(common, "INSERT INTO DnsCache2 SELECT * FROM DnsCache;") == SQLITE_OK &&
        Exec(common, "DROP TABLE DnsCache;") == SQLITE_OK) {
      Exec(common, "COMMIT;");
    } else {
      Exec(common, "ROLLBACK;");
    }
  }
  for (int bank = 0; bank < kBankCount; ++bank) {
    if (const std::uint32_t rc = MigrateOldBank(bank); rc != 0) return rc & 0xFFFF;
  }
  return SetVarInt(100, "Version") & 0xFFFF;
}

// Moves the rows of Ind (first part of each message) and Data (its aux text
// and the rest of its bytes) into Syslog, then drops the older objects. The
// whole bank is one transaction (AddMessage and CommitMessages nest inside
// it), so a bank is either migrated completely, its old tables gone, or left
// exactly as it was; a repeated run then finds the same rows again.
std::uint32_t CZRStorageSQLITE::MigrateOldBank(int bank) {
  sqlite3* db = Bank(bank);
  if (!HasTable(db, "Ind")) {
    // Nothing to migrate; leftovers of the older layout go.
    Exec(db, "DROP TRIGGER TrIns;");
    Exec(db, "DROP TRIGGER TrDel;");
    Exec(db, "DROP TABLE Data;");
    return 0;
  }

  int failure = SQLITE_OK;
  if (const std::uint32_t begun = BeginTransaction(bank); begun != 0) {
    CommitTransaction(bank);
    return begun;
  }
  Exec(db, "DROP TRIGGER TrIns;");
  Exec(db, "DROP TRIGGER TrDel;");
  {
    migrel::SqliteStatement ind;
    migrel::SqliteStatement data;
    failure = Prepare(db, "SELECT * FROM Ind;", ind);
    if (failure == SQLITE_OK)
      failure = Prepare(db, "SELECT Aux,Pkt FROM Data WHERE Id = ?1;", data);
    int records = 0;
    int rc = SQLITE_ROW;
    while (failure == SQLITE_OK && (rc = sqlite3_step(ind.get())) == SQLITE_ROW) {
      LegacyMessage message;
      message.ref = LegacyRefOf(sqlite3_column_int64(ind.get(), 0), bank);
      message.source = sqlite3_column_int64(ind.get(), 1);
      const auto* head = static_cast<const std::uint8_t*>(sqlite3_column_blob(ind.get(), 2));
      const int headSize = sqlite3_column_bytes(ind.get(), 2);
      if (head != nullptr && headSize > 0) message.data.assign(head, head + headSize);
      std::string aux;
      if (const std::int64_t dataId = sqlite3_column_int64(ind.get(), 3); dataId != 0) {
        sqlite3_reset(data.get());
        sqlite3_bind_int64(data.get(), 1, dataId);
        const int found = sqlite3_step(data.get());
        if (found == SQLITE_ROW) {
          aux = columnText(data.get(), 0);
          const auto* rest = static_cast<const std::uint8_t*>(sqlite3_column_blob(data.get(), 1));
          const int restSize = sqlite3_column_bytes(data.get(), 1);
          if (rest != nullptr && restSize > 0)
            message.data.insert(message.data.end(), rest, rest + restSize);
        } else if (found != SQLITE_DONE) {
          failure = found;
          break;
        }
      }
      if (const std::uint32_t added = AddMessage(&message, &aux); added != 0) {
        failure = static_cast<int>(added & 0xFFFF);
        break;
      }
      if (records >= 10000) {
        CommitMessages();
        records = 0;
      }
      ++records;
    }
    if (failure == SQLITE_OK && rc != SQLITE_DONE) failure = rc;
  }
  CommitMessages();
  if (failure == SQLITE_OK) failure = Exec(db, "DROP TABLE Ind;");
  if (failure == SQLITE_OK && HasTable(db, "Data")) failure = Exec(db, "DROP TABLE Data;");

  if (failure != SQLITE_OK) {
    {
      std::lock_guard<std::mutex> guard(txLock[static_cast<std::size_t>(bank)]);
      txDepth[static_cast<std::size_t>(bank)] = 0;
    }
    if (sqlite3_get_autocommit(db) == 0) Exec(db, "ROLLBACK;");
    return static_cast<std::uint32_t>(failure);
  }
  if (const std::uint32_t committed = CommitTransaction(bank); committed != 0) return committed;
  return 0;
}

}  // namespace migrel
