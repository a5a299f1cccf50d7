#include "writer/data_file_format.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "sqlite/sqlite_database.h"
#include "sqlite/sqlite_retry.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;
using migrel::test::LogCapture;
using migrel::test::TempDir;

SqliteDatabase openCreate(const fs::path& file) {
  int rc = 0;
  SqliteDatabase db =
      SqliteDatabase::open(file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, rc);
  // EXPECT, since gtest's ASSERT macros need a function returning void; after a failed open the
  // caller still gets `db` and goes on.
  EXPECT_EQ(rc, SQLITE_OK);
  return db;
}

std::string queryText(sqlite3* db, const std::string& sql) {
  SqliteStatement stmt = prepareStatement(db, sql);
  // An error ends here just as an empty result does, so a failed query shows up as a mismatch with
  // "<no row>".
  if (stepWithRetry(stmt.get()) != SQLITE_ROW) return "<no row>";
  return columnText(stmt.get(), 0);
}

TEST(DataFilePragmas, SetWalNormalAndKeepTheCompanionsAfterClosing) {
  TempDir dir;
  const fs::path file = dir / "2023-01-15-00.zrd";
  LogCapture log;
  {
    SqliteDatabase db = openCreate(file);
    EXPECT_EQ(applyDataFilePragmas(db.get()), SQLITE_OK);
    for (const char* sql : kDataFileSchema) ASSERT_EQ(execWithRetry(db.get(), sql), SQLITE_OK);
    EXPECT_EQ(queryText(db.get(), "PRAGMA journal_mode;"), "wal");
    EXPECT_EQ(queryText(db.get(), "PRAGMA synchronous;"), "1");  // NORMAL
  }
  EXPECT_TRUE(log.lines().empty());
  // SQLite by default deletes both companions when the last connection closes, so the inner scope
  // must end before these checks mean anything.
  EXPECT_TRUE(fs::exists(dir / "2023-01-15-00.zrd-wal"));
  EXPECT_TRUE(fs::exists(dir / "2023-01-15-00.zrd-shm"));
}

TEST(DataFilePragmas, AFailedJournalModeIsAWarningAndEndsTheSequence) {
  TempDir dir;
  const fs::path file = dir / "a.zrd";
  {
    SqliteDatabase db = openCreate(file);
    ASSERT_EQ(execWithRetry(db.get(), "CREATE TABLE t(x);"), SQLITE_OK);
  }
  // A read-only connection cannot switch the file to WAL.
  int rc = 0;
  SqliteDatabase db = SqliteDatabase::open(file.string(), SQLITE_OPEN_READONLY, rc);
  ASSERT_EQ(rc, SQLITE_OK);
  LogCapture log;
  rc = applyDataFilePragmas(db.get());
  EXPECT_NE(rc, SQLITE_OK);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].level, spdlog::level::warn);
  // rfind from position 0 yields 0 only if the text starts with the prefix; what follows it is
  // left open.
  EXPECT_EQ(log.lines()[0].text.rfind(fmt::format("Failed to swith to WAL mode, err={}, ", rc), 0),
            0u)
      << log.lines()[0].text;
}

TEST(DataFileSchema, HoldsTheTwoTablesAndTheirIndexes) {
  TempDir dir;
  SqliteDatabase db = openCreate(dir / "a.zrd");
  for (const char* sql : kDataFileSchema) ASSERT_EQ(execWithRetry(db.get(), sql), SQLITE_OK);
  EXPECT_EQ(queryText(db.get(),
                      "SELECT group_concat(name, ',') FROM (SELECT name FROM "
                      "sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name)"),
            "ByOrigBySev,BySev,Stats,Syslogs");
  EXPECT_EQ(execWithRetry(db.get(), "INSERT INTO Stats(N) VALUES(3);"), SQLITE_OK);
  // The insert names only N, so the 0 comes from the column's default.
  EXPECT_EQ(queryText(db.get(), "SELECT Count FROM Stats WHERE N=3"), "0");
  SqliteStatement insert = prepareStatement(db.get(), kInsertSyslogSql);
  EXPECT_EQ(sqlite3_bind_parameter_count(insert.get()), 6);
}

}  // namespace
}  // namespace migrel
