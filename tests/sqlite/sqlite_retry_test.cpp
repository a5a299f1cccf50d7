#include "sqlite/sqlite_retry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "sqlite/sqlite_database.h"
#include "sqlite/sqlite_error.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace migrel {
namespace {

using migrel::test::LogCapture;
using migrel::test::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

SqliteDatabase openFile(const std::filesystem::path& file) {
  int rc = 0;
  SqliteDatabase db =
      SqliteDatabase::open(file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, rc);
  EXPECT_EQ(rc, SQLITE_OK);
  return db;
}

int pragmaInt(sqlite3* db, const char* sql) {
  SqliteStatement stmt = prepareStatement(db, sql);
  EXPECT_EQ(stepWithRetry(stmt.get()), SQLITE_ROW);
  return sqlite3_column_int(stmt.get(), 0);
}

TEST(BusyRule, StopsAfterTenBusyAttemptsAndAtTheFirstOtherResult) {
  struct Case {
    std::vector<int> results;  // what successive attempts return (last one repeats)
    int expectedAttempts;
    int expectedResult;
  };
  const Case cases[] = {
      {{SQLITE_BUSY}, 10, SQLITE_BUSY},
      {{SQLITE_OK}, 1, SQLITE_OK},
      {{SQLITE_BUSY, SQLITE_BUSY, SQLITE_ROW}, 3, SQLITE_ROW},
      {{SQLITE_BUSY, SQLITE_ERROR}, 2, SQLITE_ERROR},
      {{SQLITE_LOCKED}, 1, SQLITE_LOCKED},  // only BUSY is retried
  };
  for (const Case& c : cases) {
    int attempts = 0;
    const int rc = retryWhileBusy([&] {
      // The index stops at the last entry, so {SQLITE_BUSY} answers BUSY for all ten attempts,
      // while {BUSY, BUSY, ROW} reaches index 2 on the third attempt and ends there.
      const int i = std::min<int>(attempts, static_cast<int>(c.results.size()) - 1);
      ++attempts;
      return c.results[i];
    });
    EXPECT_EQ(attempts, c.expectedAttempts);
    EXPECT_EQ(rc, c.expectedResult);
  }
}

// A second connection holds an exclusive lock on the file; the first one sees
// SQLITE_BUSY on every call and must give up after the ten attempts.
class LockedDatabaseTest : public ::testing::Test {
 protected:
  // The order matters: the table must exist before the reader prepares, and the reader must
  // prepare before the exclusive transaction begins, because reading the schema would then meet
  // the lock as well.
  void SetUp() override {
    file_ = dir_ / "locked.db";
    holder_ = openFile(file_);
    ASSERT_EQ(execWithRetry(holder_.get(), "CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1);"),
              SQLITE_OK);
    reader_ = openFile(file_);
    // Load the schema and keep a statement prepared before the lock is taken.
    preparedBeforeLock_ = prepareStatement(reader_.get(), "SELECT x FROM t;");
    ASSERT_EQ(execWithRetry(holder_.get(), "BEGIN EXCLUSIVE; INSERT INTO t VALUES (2);"),
              SQLITE_OK);
  }

  void releaseLock() { ASSERT_EQ(execWithRetry(holder_.get(), "COMMIT;"), SQLITE_OK); }

  // Members are destroyed in reverse order, so the statement goes before the connections, and
  // those close before the folder with their file is removed.
  TempDir dir_;
  std::filesystem::path file_;
  SqliteDatabase holder_;
  SqliteDatabase reader_;
  SqliteStatement preparedBeforeLock_;
};

using Clock = std::chrono::steady_clock;
// Ten busy attempts sleep ten pauses; anything shorter means fewer attempts or
// no pauses. (A lower bound of the rule, not a speed measurement.)
constexpr auto kTenPauses = 10 * kBusyPause;

TEST_F(LockedDatabaseTest, ExecAndStepReturnBusyAfterTheirRetries) {
  auto start = Clock::now();
  EXPECT_EQ(execWithRetry(reader_.get(), "INSERT INTO t VALUES (3);"), SQLITE_BUSY);
  EXPECT_GE(Clock::now() - start, kTenPauses);

  // The clock starts anew, or the pauses of the exec above would already satisfy the bound for the
  // step.
  start = Clock::now();
  EXPECT_EQ(stepWithRetry(preparedBeforeLock_.get()), SQLITE_BUSY);
  EXPECT_GE(Clock::now() - start, kTenPauses);

  // The same statement, stepped again without a reset, runs once the lock is gone.
  releaseLock();
  EXPECT_EQ(stepWithRetry(preparedBeforeLock_.get()), SQLITE_ROW);
}

TEST_F(LockedDatabaseTest, PrepareThrowsTheStatementTextAndTryPrepareGivesNothing) {
  // Opening works in spite of the lock because SQLite puts off reading the file until it is
  // needed; the prepare needs the schema and so is the first call to meet the lock.
  SqliteDatabase fresh = openFile(file_);  // has not read the schema yet
  const auto start = Clock::now();
  try {
    prepareStatement(fresh.get(), "SELECT x FROM t WHERE x > 0;");
    FAIL() << "prepare on a locked database must throw";
  } catch (const SqliteError& e) {
    EXPECT_STREQ(e.what(), "Failed to prepare statement: SELECT x FROM t WHERE x > 0;");
    // The message is the same as for SQL that cannot be compiled, so a caller can tell a busy
    // database only by the code.
    EXPECT_EQ(e.code(), SQLITE_BUSY);
  }
  EXPECT_GE(Clock::now() - start, kTenPauses);
  EXPECT_FALSE(tryPrepareStatement(fresh.get(), "SELECT x FROM t;"));
}

// The waiting comes from the retry loop alone. A timeout set on the connection would wait inside
// each attempt too and stretch the ten pauses, so it must still read 0 after a busy exec.
TEST_F(LockedDatabaseTest, NoBusyTimeoutIsInstalled) {
  execWithRetry(reader_.get(), "INSERT INTO t VALUES (3);");
  releaseLock();
  EXPECT_EQ(pragmaInt(reader_.get(), "PRAGMA busy_timeout;"), 0);
}

TEST(Prepare, NonBusyFailureThrowsWithTheSqlOnly) {
  TempDir dir;
  SqliteDatabase db = openFile(dir / "a.db");
  try {
    prepareStatement(db.get(), "SELECT * FROM missing");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to prepare statement: SELECT * FROM missing");
  }
  EXPECT_FALSE(tryPrepareStatement(db.get(), "SELECT * FROM missing"));
  EXPECT_TRUE(tryPrepareStatement(db.get(), "SELECT 1"));
}

TEST(Exec, FailingSqlReturnsItsCodeAndLogsNothing) {
  TempDir dir;
  SqliteDatabase db = openFile(dir / "a.db");
  // Capturing starts after the open, so the log holds what the two execs write and nothing from
  // the setup.
  LogCapture log;
  EXPECT_EQ(execWithRetry(db.get(), "INSERT INTO missing VALUES (1);"), SQLITE_ERROR);
  // The first CREATE succeeds and the second fails on the existing table: the result is that of
  // the failing statement, not of the first one.
  EXPECT_EQ(execWithRetry(db.get(), "CREATE TABLE t (x); CREATE TABLE t (x);"), SQLITE_ERROR);
  EXPECT_THAT(log.texts(), IsEmpty());
}

// The text is made from the code alone, without a connection, so it is SQLite's general wording
// and names no table or constraint.
TEST(ErrorText, CarriesCodeAndFixedText) {
  EXPECT_EQ(sqliteErrorText(5), "Error 5: database is locked");
  EXPECT_EQ(sqliteErrorText(19), "Error 19: constraint failed");
}

// Denies the one pragma named in the user data, so that pragma's exec fails.
int denyPragma(void* name, int action, const char* arg1, const char*, const char*, const char*) {
  if (action == SQLITE_PRAGMA && arg1 != nullptr &&
      std::strcmp(arg1, static_cast<const char*>(name)) == 0) {
    // A denial makes the statement fail to compile with SQLITE_AUTH, which is the err=23 in the
    // expected log lines.
    return SQLITE_DENY;
  }
  return SQLITE_OK;
}

TEST(IndexPragmas, SetsTruncateJournalAndExtraSync) {
  TempDir dir;
  SqliteDatabase db = openFile(dir / "i.db");
  LogCapture log;
  EXPECT_EQ(applyIndexPragmas(db.get()), SQLITE_OK);
  SqliteStatement mode = prepareStatement(db.get(), "PRAGMA journal_mode;");
  ASSERT_EQ(stepWithRetry(mode.get()), SQLITE_ROW);
  EXPECT_EQ(columnText(mode.get(), 0), "truncate");
  EXPECT_EQ(pragmaInt(db.get(), "PRAGMA synchronous;"), 3);  // EXTRA
  EXPECT_THAT(log.texts(), IsEmpty());
}

TEST(IndexPragmas, FirstFailureLogsOneLineAndStops) {
  struct Case {
    const char* denied;
    const char* expectedLine;
    int expectedSync;  // synchronous afterwards: 2 (FULL, the default) when not reached
  };
  // In the first row synchronous is not reached; in the second the journal mode has been set and
  // synchronous itself is refused. Both leave 2, so the single log line is what tells the rows
  // apart.
  const Case cases[] = {
      {"journal_mode", "Failed to swith to TRUNCATE mode, err=23, not authorized", 2},
      {"synchronous", "Failed to set EXTRA synchronous mode, err=23, not authorized", 2},
  };
  for (const Case& c : cases) {
    TempDir dir;
    SqliteDatabase db = openFile(dir / "i.db");
    // The user data is a plain void pointer, hence the const_cast; denyPragma only reads the name.
    sqlite3_set_authorizer(db.get(), denyPragma, const_cast<char*>(c.denied));
    LogCapture log;
    EXPECT_EQ(applyIndexPragmas(db.get()), SQLITE_AUTH);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << c.denied;
    EXPECT_EQ(lines[0].level, spdlog::level::err);
    EXPECT_EQ(lines[0].text, c.expectedLine);
    // The authorizer has to go before the check, because it would refuse reading synchronous just
    // as it refused setting it, and prepareStatement would throw.
    sqlite3_set_authorizer(db.get(), nullptr, nullptr);
    EXPECT_EQ(pragmaInt(db.get(), "PRAGMA synchronous;"), c.expectedSync);
  }
}

}  // namespace
}  // namespace migrel
