#include "legacy/legacy_fixture.h"

#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "support/temp_dir.h"
#include "text/utf8.h"

namespace migrel::legacy_test {

std::u16string FolderText(const std::filesystem::path& folder) {
  return StorageFolderText(folder.u16string());
}

void CreateStorage(const std::filesystem::path& folder) {
  CZRStorageSQLITE storage;
  storage.folder = FolderText(folder);
  if (const auto status = storage.CreateOrUpgrade(); status != 0) {
    throw std::runtime_error("CreateOrUpgrade failed: " + std::to_string(status));
  }
}

std::uint32_t AddRows(const std::filesystem::path& folder, const std::vector<Row>& rows) {
  // The presence of common.bank stands for a finished storage, so repeated calls add to the same
  // one.
  if (!std::filesystem::exists(folder / "common.bank")) CreateStorage(folder);
  CZRStorageSQLITE storage;
  storage.folder = FolderText(folder);
  storage.writable = true;
  if (const auto status = storage.Open(); status != 0) {
    throw std::runtime_error("Open failed: " + std::to_string(status));
  }
  // Sized once up front, because the pointers collected below would dangle if the vector grew.
  std::vector<LegacyMessage> messages(rows.size());
  std::vector<LegacyMessage*> pointers;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The low three bits hold the bank and the rest the time: tm 10 in bank 4 gives 84. A bank
    // above 7 would change the time.
    messages[i].ref = rows[i].tm * 8 + rows[i].bank;
    messages[i].source = rows[i].src;
    messages[i].data = Bytes(rows[i].msg);
    pointers.push_back(&messages[i]);
  }
  // The status goes back to the caller, who has to check it; only creating and opening throw.
  return storage.AddMessages(pointers);
}

void SaveSources(const std::filesystem::path& folder, const std::vector<SyslogSource>& sources) {
  if (!std::filesystem::exists(folder / "common.bank")) CreateStorage(folder);
  CZRStorageSQLITE storage;
  storage.folder = FolderText(folder);
  storage.writable = true;
  if (storage.Open() != 0) throw std::runtime_error("Open failed");
  for (const auto& source : sources) {
    if (storage.SaveSource(source) != 0) throw std::runtime_error("SaveSource failed");
  }
}

void SwitchToWal(const std::filesystem::path& folder, const std::vector<Row>& logged,
                 bool keepShm) {
  // WAL mode is recorded in the database file, so it also holds for connections opened later.
  RawDb(folder / "common.bank", false).Exec("PRAGMA journal_mode = WAL;");
  for (const char* bank : CZRStorageSQLITE::kBankNames) {
    RawDb(folder / bank, false).Exec("PRAGMA journal_mode = WAL;");
  }
  for (int bank = 0; bank < CZRStorage::kBankCount; ++bank) {
    const std::filesystem::path file = folder / CZRStorageSQLITE::kBankNames[bank];
    bool any = false;
    {
      RawDb db(file, false);
      int unused = 0;
      // Normally the last connection to close copies the log into the database and deletes it.
      // This switch leaves the log in place, so the rows stay only there.
      sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &unused);
      // Keeps a commit from starting that copy on its own once the log has grown.
      db.Exec("PRAGMA wal_autocheckpoint = 0;");
      for (const Row& row : logged) {
        if (row.bank != bank) continue;
        any = true;
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db.get(), "INSERT INTO Syslog (Tm, Src, Msg) VALUES (?1, ?2, ?3);", -1,
                           &insert, nullptr);
        sqlite3_bind_int64(insert, 1, row.tm);
        sqlite3_bind_int64(insert, 2, row.src);
        sqlite3_bind_blob(insert, 3, row.msg.data(), static_cast<int>(row.msg.size()),
                          SQLITE_TRANSIENT);
        // The result is kept so that the statement can be released before the throw. If preparing
        // failed, the statement is null and stepping it gives an error code, which also ends up
        // there.
        const int rc = sqlite3_step(insert);
        sqlite3_finalize(insert);
        if (rc != SQLITE_DONE) throw std::runtime_error("insert into " + file.string() + " failed");
      }
    }
    // A bank without logged rows keeps empty companions: remove them.
    if (!any) std::filesystem::remove(file.string() + "-wal");
    // SQLite can rebuild the -shm file from the log, so removing it loses no rows. It is done
    // after the block above has closed the connection.
    if (!any || !keepShm) std::filesystem::remove(file.string() + "-shm");
  }
}

RawDb::RawDb(const std::filesystem::path& file, bool create) {
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(migrel::toUtf8(file).c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails. The message belongs to it and is
    // copied first; the handle is closed here because a throwing constructor never reaches the
    // destructor.
    const std::string message = sqlite3_errmsg(db_);
    sqlite3_close_v2(db_);
    throw std::runtime_error("cannot open " + file.string() + ": " + message);
  }
}

RawDb::~RawDb() {
  sqlite3_close_v2(db_);
}

// Runs several statements separated by semicolons and stops at the first that fails; earlier ones
// stay in effect unless the text opened a transaction.
void RawDb::Exec(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : "?";
    sqlite3_free(error);
    throw std::runtime_error(sql + ": " + message);
  }
}

// Returns the first column of the first row, or -999 when no row comes back. A NULL in that column
// reads as 0.
std::int64_t RawDb::Int(const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
  }
  const std::int64_t value =
      sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -999;
  sqlite3_finalize(statement);
  return value;
}

// Joins the columns of each row with '|', so (10, 1, 'a') becomes "10|1|a". A NULL column is
// written as the word NULL.
std::vector<std::string> RawDb::Rows(const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
  }
  std::vector<std::string> rows;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < sqlite3_column_count(statement); ++c) {
      if (c) row += '|';
      const auto* text = sqlite3_column_text(statement, c);
      row += text ? std::string(reinterpret_cast<const char*>(text),
                                static_cast<std::size_t>(sqlite3_column_bytes(statement, c)))
                  : "NULL";
    }
    rows.push_back(row);
  }
  sqlite3_finalize(statement);
  return rows;
}

std::map<std::string, std::string> SnapshotFiles(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    files[entry.path().filename().string()] = migrel::test::readFileBytes(entry.path());
  }
  return files;
}

SyslogSource Source(std::int32_t id, const std::string& address, const std::string& name) {
  SyslogSource source;
  source.Id = id;
  source.IpStr = address;
  source.Name = name;
  return source;
}

SyslogSource HostSource() {
  return Source(1, "192.0.2.1", "host");
}

// Spreads the rows over banks 0 to 4 in turn, one millisecond apart: row 7 goes to bank 2 at first
// + 70000.
std::vector<Row> RowsEveryMillisecond(int count, std::int64_t first, std::int32_t src,
                                      const std::string& msg) {
  constexpr std::int64_t kTicksPerMillisecond = 10000;
  std::vector<Row> rows;
  rows.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    rows.push_back({i % 5, first + i * kTicksPerMillisecond, src, msg});
  return rows;
}

std::vector<std::uint8_t> Bytes(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::string Text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Fills the whole page around the first hit of the marker with 0xFF and returns its former
// content. The file keeps its length.
std::string OverwritePageHolding(const std::filesystem::path& file, const std::string& marker) {
  std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  const std::size_t at = bytes.find(marker);
  if (at == std::string::npos || bytes.size() < 100) {
    throw std::runtime_error("marker not found in " + file.string());
  }
  // The page size is the big-endian 16-bit value at offset 16 (1 stands for 65536).
  std::size_t pageSize =
      (static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]);
  if (pageSize == 1) pageSize = 65536;
  // Integer division rounds down to the page start: with 4096-byte pages, a hit at 10000 lies in
  // page 2, which starts at 8192.
  const std::size_t start = at / pageSize * pageSize;
  std::string page = bytes.substr(start, pageSize);
  // seekp does nothing on a stream in a failed state, so the state is reset after reading.
  stream.clear();
  stream.seekp(static_cast<std::streamoff>(start));
  stream.write(std::string(page.size(), '\xFF').data(), static_cast<std::streamsize>(page.size()));
  if (!stream) throw std::runtime_error("cannot write " + file.string());
  return page;
}

int CountMarkers(const std::string& bytes, const std::string& marker) {
  return static_cast<int>(MarkerOffsets(bytes, marker).size());
}

// Moves on by one byte after each hit, so overlapping hits count: "aa" in "aaa" gives 0 and 1.
std::vector<std::size_t> MarkerOffsets(const std::string& bytes, const std::string& marker) {
  std::vector<std::size_t> offsets;
  for (std::size_t at = bytes.find(marker); at != std::string::npos;
       at = bytes.find(marker, at + 1)) {
    offsets.push_back(at);
  }
  return offsets;
}

StepwiseRead ReadInSteps(CZRStorageSQLITE& storage, const std::function<void()>& between) {
  StepwiseRead result;
  std::int64_t from = 0;
  for (;;) {
    between();
    std::uint32_t count = 7;
    std::int64_t to = std::numeric_limits<std::int64_t>::max();
    LegacyMessageBatch batch;
    const std::uint32_t status = storage.ReadMessages(&count, CZRStorage::kAllBanks, 0, false, {},
                                                      from, &to, &batch, nullptr);
    if (result.status == 0) result.status = status;
    result.damage += storage.TakeReadDamage().size();
    for (const auto& record : batch) result.refs.push_back(record->ref);
    if (batch.size() < count) return result;
    from = batch.back()->time + 1;
  }
}

}  // namespace migrel::legacy_test
