/*
 * Checks the owning wrappers for SQLite connections and statements: a move empties its source, and
 * a statement outlives the reset of its connection. It also covers a failed open and the reading
 * of column text. In-memory databases serve where no file is needed.
 */
#include <gtest/gtest.h>

#include "sqlite/sqlite_database.h"
#include "sqlite/sqlite_retry.h"
#include "sqlite/sqlite_statement.h"
#include "support/temp_dir.h"

namespace migrel {
namespace {

SqliteDatabase openMemory() {
  int rc = 0;
  SqliteDatabase db = SqliteDatabase::open(":memory:", SQLITE_OPEN_READWRITE, rc);
  EXPECT_EQ(rc, SQLITE_OK);
  return db;
}

TEST(Handles, MoveTransfersOwnership) {
  SqliteDatabase a = openMemory();
  sqlite3* raw = a.get();
  SqliteDatabase b = std::move(a);
  EXPECT_FALSE(a);
  // The same raw pointer shows that the connection itself moved and was not opened anew.
  EXPECT_EQ(b.get(), raw);
  SqliteStatement s = prepareStatement(b.get(), "SELECT 1");
  SqliteStatement t;
  t = std::move(s);
  EXPECT_FALSE(s);
  EXPECT_TRUE(t);
}

TEST(Handles, ConnectionClosedBeforeItsStatementStaysUsableUntilFinalize) {
  SqliteDatabase db = openMemory();
  SqliteStatement stmt = prepareStatement(db.get(), "SELECT 42");
  db.reset();  // deferred close: the statement still works
  ASSERT_EQ(stepWithRetry(stmt.get()), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt.get(), 0), 42);
}

// SQLite hands out a connection object even when the open fails, and it has to be closed like any
// other, so a true handle does not mean a usable database: the result code tells that.
TEST(Handles, FailedOpenStillOwnsTheConnectionObject) {
  migrel::test::TempDir dir;
  int rc = 0;
  SqliteDatabase db =
      SqliteDatabase::open((dir / "missing" / "x.db").string(), SQLITE_OPEN_READONLY, rc);
  EXPECT_EQ(rc, SQLITE_CANTOPEN);
  EXPECT_TRUE(db);  // closed by the destructor; the leak checker sees the rest
}

TEST(ColumnText, NullReadsAsEmptyAndBytesKeepEmbeddedZeros) {
  SqliteDatabase db = openMemory();
  SqliteStatement stmt = prepareStatement(db.get(), "SELECT NULL, 'a' || char(0) || 'b', 7");
  ASSERT_EQ(stepWithRetry(stmt.get()), SQLITE_ROW);
  EXPECT_EQ(columnText(stmt.get(), 0), "");
  // Reading up to the first zero byte would give "a"; the length has to come from the column's
  // byte count.
  EXPECT_EQ(columnText(stmt.get(), 1), std::string("a\0b", 3));
  EXPECT_EQ(columnText(stmt.get(), 2), "7");
}

}  // namespace
}  // namespace migrel
