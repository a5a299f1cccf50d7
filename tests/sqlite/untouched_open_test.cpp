#include "sqlite/untouched_open.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>

#include "support/other_process.h"
#include "support/temp_dir.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // A FIFO is named, never read: reading it would wait for a writer.
    files[entry.path().filename().string()] =
        entry.is_regular_file() ? migrel::test::readFileBytes(entry.path()) : "(not a file)";
  }
  return files;
}

void exec(sqlite3* db, const char* sql) {
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
}

// A database with one table of three rows, in rollback or WAL mode; the
// caller closes the returned connection.
sqlite3* makeDatabase(const fs::path& file, bool wal) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  if (wal) exec(db, "PRAGMA journal_mode=WAL;");
  exec(db, "CREATE TABLE t (x); INSERT INTO t VALUES (1), (2), (3);");
  return db;
}

// The rows of table t; -2 when there is no such table.
std::int64_t rows(sqlite3* db) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM t;", -1, &s, nullptr) != SQLITE_OK) return -2;
  const std::int64_t n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
  sqlite3_finalize(s);
  return n;
}

// Both ways of opening untouched, on every journal state: the rows each one
// reads, and no file created, removed or changed.
TEST(UntouchedOpen, ReadsEveryJournalStateWithoutChangingAFile) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& file)> make;
    std::int64_t rows;        // openUntouched; -1: refused
    std::int64_t rowsUnused;  // openUntouchedIfUnused; -1: refused
  };
  const std::vector<Case> cases = {
      {"rollback journal", [](const fs::path& f) { sqlite3_close(makeDatabase(f, false)); }, 3, 3},
      {"WAL, closed cleanly (no log file)",
       [](const fs::path& f) { sqlite3_close(makeDatabase(f, true)); }, 3, 3},
      {"WAL with rows in the log and its shared memory",
       [](const fs::path& f) {
         sqlite3* db = makeDatabase(f, true);
         int persist = 1;
         sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
         exec(db, "PRAGMA wal_autocheckpoint=0; INSERT INTO t VALUES (4);");
         // Leaves the log un-checkpointed: copy the files while the connection is open.
         const fs::path copy = f.string() + ".copy";
         for (const char* suffix : {"", "-wal", "-shm"}) {
           fs::copy_file(f.string() + suffix, copy.string() + suffix);
         }
         sqlite3_close(db);
         for (const char* suffix : {"", "-wal", "-shm"}) {
           fs::rename(copy.string() + suffix, f.string() + suffix);
         }
       },
       4, 4},
      {"WAL with rows in the log but no shared memory",
       [](const fs::path& f) {
         sqlite3* db = makeDatabase(f, true);
         exec(db, "PRAGMA wal_autocheckpoint=0; INSERT INTO t VALUES (4);");
         const fs::path copy = f.string() + ".copy";
         for (const char* suffix : {"", "-wal"})
           fs::copy_file(f.string() + suffix, copy.string() + suffix);
         sqlite3_close(db);
         for (const char* suffix : {"", "-wal"})
           fs::rename(copy.string() + suffix, f.string() + suffix);
       },
       -1, 4},
      {"missing file", [](const fs::path&) {}, -1, -1},
      {"a FIFO (opening it would wait for a writer)",
       [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, -1, -1},
      {"an empty file with a stale log beside it",
       [](const fs::path& f) {
         std::ofstream(f.string());
         std::ofstream(f.string() + "-wal") << std::string(4096, 'w');
       },
       -2, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    migrel::test::TempDir dir;
    const fs::path file = dir / "data.db";
    c.make(file);
    const auto before = snapshot(dir.path());
    for (const bool ifUnused : {false, true}) {
      SCOPED_TRACE(ifUnused ? "openUntouchedIfUnused" : "openUntouched");
      std::string why;
      {
        SourceConnection db = ifUnused ? openUntouchedIfUnused(file, SQLITE_OPEN_FULLMUTEX, why)
                                       : SourceConnection(openUntouched(file, why));
        EXPECT_EQ(db ? rows(db.get()) : -1, ifUnused ? c.rowsUnused : c.rows) << why;
        EXPECT_EQ(static_cast<bool>(db), why.empty());
      }
      EXPECT_EQ(snapshot(dir.path()), before);
    }
  }
}

// A WAL database that another process has open cannot be read without
// joining in its "-shm": refused, naming that process, and nothing changes.
TEST(UntouchedOpen, AWalDatabaseInUseByAnotherProcessIsRefused) {
  migrel::test::TempDir dir;
  const fs::path file = dir / "data.db";
  sqlite3_close(makeDatabase(file, true));
  {
    migrel::test::OtherProcess user([&] {
      sqlite3* db = nullptr;
      if (sqlite3_open(file.c_str(), &db) != SQLITE_OK || rows(db) != 3) ::_exit(2);
    });
    const auto before = snapshot(dir.path());
    std::string why;
    EXPECT_FALSE(openUntouchedIfUnused(file, 0, why));
    EXPECT_THAT(why, ::testing::HasSubstr("in use by another process (process id " +
                                          std::to_string(user.pid()) + ")"));
    EXPECT_EQ(snapshot(dir.path()), before);
  }
  // Once that process is gone, the same files read untouched.
  const auto before = snapshot(dir.path());
  std::string why;
  {
    SourceConnection db = openUntouchedIfUnused(file, 0, why);
    EXPECT_EQ(db ? rows(db.get()) : -1, 3) << why;
  }
  EXPECT_EQ(snapshot(dir.path()), before);
}

}  // namespace
}  // namespace migrel
