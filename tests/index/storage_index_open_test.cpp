// Creation, opening and closing of the index file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "index/index_tables.h"
#include "index/storage_index.h"
#include "index_test_util.h"
#include "model/facility_table.h"
#include "model/time_zone.h"
#include "platform/path_name.h"
#include "sqlite/sqlite_retry.h"
#include "support/temp_dir.h"
#include "support/test_system.h"
#include "text/utf8.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;
using migrel::test::execSql;
using migrel::test::openIndexFile;
using migrel::test::queryColumn;
using migrel::test::queryRows;
using migrel::test::TempDir;
using migrel::test::thrownText;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Optional;
using Rows = std::vector<std::vector<std::string>>;

// The schema the server expects, written out independently of the code.
const char* const kExpectedSchema[] = {
    "CREATE TABLE Settings (Name TEXT PRIMARY KEY,Value TEXT);",
    "CREATE TABLE Facilities (Facility INTEGER PRIMARY KEY,Name TEXT);",
    "CREATE TABLE Originators (Indx INTEGER PRIMARY KEY AUTOINCREMENT,Id TEXT UNIQUE,Name "
    "TEXT,Parser INTEGER DEFAULT 0,Description TEXT,Enabled INTEGER,Config TEXT);",
    "CREATE TABLE Groups (Indx INTEGER PRIMARY KEY AUTOINCREMENT,Name TEXT,Description "
    "TEXT,Originators TEXT);",
    "CREATE TABLE Parsers (Indx INTEGER PRIMARY KEY AUTOINCREMENT,Type INTEGER,Name TEXT,Regexp "
    "TEXT,Config TEXT);",
    "CREATE TABLE Changes (Type TEXT PRIMARY KEY,Counter INTEGER DEFAULT 0);",
    "CREATE TRIGGER TrigOrig1 AFTER INSERT ON Originators BEGIN INSERT OR IGNORE INTO Changes "
    "(Type) VALUES ('Originators');UPDATE Changes SET Counter = Counter + 1 WHERE Type = "
    "'Originators';END;",
    "CREATE TRIGGER TrigOrig2 AFTER UPDATE ON Originators BEGIN UPDATE Changes SET Counter = "
    "Counter + 1 WHERE Type = 'Originators';END;",
    "CREATE TRIGGER TrigOrig3 AFTER DELETE ON Originators BEGIN UPDATE Changes SET Counter = "
    "Counter + 1 WHERE Type = 'Originators';END;",
    "CREATE TRIGGER TrigParser1 AFTER INSERT ON Parsers BEGIN INSERT OR IGNORE INTO Changes "
    "(Type) VALUES ('Parsers');UPDATE Changes SET Counter = Counter + 1 WHERE Type = "
    "'Parsers';END;",
    "CREATE TRIGGER TrigParser2 AFTER UPDATE ON Parsers BEGIN UPDATE Changes SET Counter = "
    "Counter + 1 WHERE Type = 'Parsers';END;",
    "CREATE TRIGGER TrigParser3 AFTER DELETE ON Parsers BEGIN UPDATE Changes SET Counter = "
    "Counter + 1 WHERE Type = 'Parsers';END;",
    "CREATE TRIGGER TrigGroups1 AFTER INSERT ON Groups BEGIN INSERT OR IGNORE INTO Changes "
    "(Type) VALUES ('Groups');UPDATE Changes SET Counter = Counter + 1 WHERE Type = "
    "'Groups';END;",
    "CREATE TRIGGER TrigGroups2 AFTER UPDATE ON Groups BEGIN UPDATE Changes SET Counter = "
    "Counter + 1 WHERE Type = 'Groups';END;",
    "CREATE TRIGGER TrigGroups3 AFTER DELETE ON Groups BEGIN UPDATE Changes SET Counter = "
    "Counter + 1 WHERE Type = 'Groups';END;",
};

// Builds what a fresh Facilities table must return: one row for each code from 0 to kFacilityCount
// - 1. The code is turned into text because queryRows is compared as strings, so the first row
// begins with "0".
Rows defaultFacilityRows() {
  Rows rows;
  for (int code = 0; code < kFacilityCount; ++code) {
    rows.push_back({std::to_string(code), std::string(FacilityTable::defaultNames()[code])});
  }
  return rows;
}

// Puts the facility table back to its defaults whatever a test did to it.
class StorageIndexFiles : public ::testing::Test {
 protected:
  // The facility names are shared by the whole process and reached through free functions, so a
  // name set here would otherwise show up in the next test. GoogleTest runs TearDown even after a
  // failed ASSERT has ended the test early.
  void TearDown() override { resetFacilityNames(); }

  fs::path indexFile() const { return dir / "storage.index"; }

  // GoogleTest builds a new fixture object for each test, so no index file carries over from one
  // test to another.
  TempDir dir;
};

TEST_F(StorageIndexFiles, CreateWritesTheExactFreshContent) {
  // Without a changed name, a create that never touched the shared table would pass as well. The
  // change also shows that create stores the defaults and not the names in use at the time.
  setFacilityName(3, "changed before create");
  StorageIndex::create(dir.path(), "Asia/Kathmandu");
  EXPECT_EQ(facilityName(3), FacilityTable::defaultNames()[3]);  // table reset by create

  SqliteDatabase db = openIndexFile(indexFile());
  // The schema text, in creation order (rowid order of sqlite_master; SQLite
  // keeps each CREATE without its final ';').
  std::vector<std::string> schema;
  // SQLite adds sqlite_sequence itself for AUTOINCREMENT, and the automatic indexes behind UNIQUE
  // and TEXT PRIMARY KEY have a NULL sql column. Both are filtered out so that only the statements
  // that were really executed remain.
  for (const std::string& sql :
       queryColumn(db.get(),
                   "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND name <> "
                   "'sqlite_sequence' ORDER BY rowid")) {
    schema.push_back(sql + ";");
  }
  EXPECT_THAT(schema, ElementsAreArray(kExpectedSchema));

  EXPECT_THAT(queryRows(db.get(), "SELECT Name,Value FROM Settings ORDER BY Name"),
              ElementsAre(ElementsAre("timezone", "Asia/Kathmandu"), ElementsAre("version", "6")));
  EXPECT_EQ(queryRows(db.get(), "SELECT Facility,Name FROM Facilities ORDER BY Facility"),
            defaultFacilityRows());
  // AUTOINCREMENT would number the first row 1, so the index 0 has to be written explicitly.
  EXPECT_THAT(queryRows(db.get(), "SELECT Indx,Type,Name,Regexp,Config FROM Parsers"),
              ElementsAre(ElementsAre("0", "2", "<null>", "<null>", "<null>")));
  // An insert into Parsers that fired TrigParser1 would leave a 'Parsers' row in Changes. The
  // empty table therefore also shows that the parser row above was put in without being counted.
  for (const char* table : {"Originators", "Groups", "Changes"}) {
    EXPECT_THAT(queryRows(db.get(), std::string("SELECT * FROM ") + table), IsEmpty()) << table;
  }
  // The creating connection ran in TRUNCATE journal mode: its journal is left
  // behind empty instead of being deleted after each commit.
  ASSERT_TRUE(fs::exists(dir / "storage.index-journal"));
  // file_size throws for a missing file, which is why the existence check before it is a fatal
  // one.
  EXPECT_EQ(fs::file_size(dir / "storage.index-journal"), 0u);
}

// Created in one transaction, the index file holds the bytes that one
// transaction per statement leaves, but for the file change counter and the
// copy of it that SQLite keeps in the header (bytes 24-27 and 92-95).
TEST_F(StorageIndexFiles, CreateLeavesTheBytesOfOneTransactionPerStatement) {
  StorageIndex::create(dir / "together", "Europe/Berlin");
  const fs::path single = dir / "single" / "storage.index";
  fs::create_directories(single.parent_path());
  {
    // This block ends before the files are read, so the connection is closed and its pages are on
    // disk by then.
    int rc = 0;
    SqliteDatabase db =
        SqliteDatabase::open(single.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, rc);
    ASSERT_EQ(rc, SQLITE_OK);
    // The order of the calls from here on is part of what is compared: tables take their pages as
    // they are created and rows their places as they are written, so swapping two steps could
    // change the bytes.
    applyIndexPragmas(db.get());
    ASSERT_EQ(createSchema(db.get()), SQLITE_OK);
    // writeFacilityNames gets only the connection, so the names come from the shared table, which
    // is put into its default state first.
    resetFacilityNames();
    writeFacilityNames(db.get());
    writeSetting(db.get(), "timezone", "Europe/Berlin");
    writeSetting(db.get(), "version", StorageIndex::kVersion);
  }
  const auto bytesOf = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. A file that cannot be opened gives an empty string.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t at : {24, 25, 26, 27, 92, 93, 94, 95}) {
      // The bound matters for a file shorter than the header, which would otherwise be written
      // past its end.
      if (at < bytes.size()) bytes[at] = 0;
    }
    return bytes;
  };
  const std::string together = bytesOf(dir / "together" / "storage.index");
  // Rules out that two empty or cut-off reads count as equal below.
  ASSERT_GT(together.size(), 4096u);
  // Comparing inside EXPECT_TRUE makes a failure print a single false instead of the binary
  // content of both files.
  EXPECT_TRUE(together == bytesOf(single));
}

TEST_F(StorageIndexFiles, CreateUsesTheMachineZoneUnlessOneIsGiven) {
  StorageIndex::create(dir / "machine");
  StorageIndex::create(dir / "given", "America/Argentina/Ushuaia");

  // A braced list needs elements of one type, so both zones are spelled out as std::string and
  // both pairs become a path with a string.
  for (const auto& [folder, zone] :
       {std::pair{dir / "machine", std::string(machineTimeZone()->name())},
        std::pair{dir / "given", std::string("America/Argentina/Ushuaia")}}) {
    StorageIndex index;
    index.open(folder);
    EXPECT_EQ(index.timeZoneName(), zone);
    // Fatal, because the next line dereferences the pointer.
    ASSERT_NE(index.timeZone(), nullptr);
    EXPECT_EQ(index.timeZone()->name(), zone);
  }
}

TEST_F(StorageIndexFiles, CreateWithAnUnknownZoneWritesNothing) {
  const fs::path folder = dir / "new";
  EXPECT_THAT(
      thrownText([&] { StorageIndex::create(folder, "Mars/Base"); }),
      Optional(std::string(
          "Invalid time zone: Mars/Base. Error: Mars/Base not found in timezone database")));
  // The zone has to be checked before the folder is made; in the other order a mistyped zone would
  // leave an empty folder behind.
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(StorageIndexFiles, CreateMakesMissingParentsAndAcceptsAnExistingFolder) {
  StorageIndex::create(dir / "a" / "b" / "c");
  EXPECT_TRUE(fs::is_regular_file(dir / "a" / "b" / "c" / "storage.index"));

  StorageIndex::create(dir.path());  // the folder exists already and is empty
  EXPECT_TRUE(fs::is_regular_file(indexFile()));
}

TEST_F(StorageIndexFiles, CreateReportsAFolderThatCannotBeMade) {
  // A regular file stands where a parent folder is needed. The temporary stream closes at the end
  // of this statement, so the file is there before create runs.
  std::ofstream(dir / "file") << "in the way";
  const fs::path folder = dir / "file" / "storage";
  try {
    StorageIndex::create(folder);
    FAIL() << "no exception";
  } catch (const fs::filesystem_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("create_directories"));
    // The error names the whole folder that was asked for, not just the part that is in the way.
    EXPECT_EQ(e.path1(), folder);
    EXPECT_TRUE(e.code());
  }
}

TEST_F(StorageIndexFiles, CreateReportsAnIndexFileThatCannotBeOpened) {
  fs::create_directory(indexFile());  // a folder where the file should go
  try {
    StorageIndex::create(dir.path());
    FAIL() << "no exception";
  } catch (const SqliteError& e) {
    // Code 14 in the text below is the value of SQLITE_CANTOPEN.
    EXPECT_EQ(e.code(), SQLITE_CANTOPEN);
    EXPECT_EQ(std::string(e.what()), "Failed to create storage index: " + indexFile().string() +
                                         ". Error 14: unable to open database file");
  }
}

TEST_F(StorageIndexFiles, CreateOverAnExistingIndexFailsAndLeavesItAlone) {
  StorageIndex::create(dir.path(), "Europe/Berlin");
  {
    // The added originator marks this particular file: if it is still there later, the tables were
    // not made anew. The block closes both the connection and the index before the second create.
    StorageIndex index;
    index.open(dir.path());
    SqliteDatabase db = index.openDatabase(true);
    Originator originator;
    originator.id = "kept";
    index.addOriginator(db.get(), originator);
  }
  // The schema cannot be created a second time because its tables exist, which SQLite reports as
  // code 1. The second call names another zone, so a rewritten setting would show in the rows read
  // below.
  EXPECT_THAT(thrownText([&] { StorageIndex::create(dir.path(), "Asia/Tokyo"); }),
              Optional("Failed to create storage structure: " + indexFile().string() +
                       ". Error 1: SQL logic error"));

  SqliteDatabase db = openIndexFile(indexFile());
  EXPECT_THAT(queryColumn(db.get(), "SELECT Id FROM Originators"), ElementsAre("kept"));
  EXPECT_THAT(queryRows(db.get(), "SELECT Name,Value FROM Settings ORDER BY Name"),
              ElementsAre(ElementsAre("timezone", "Europe/Berlin"), ElementsAre("version", "6")));
}

TEST_F(StorageIndexFiles, OpenRefusesWhatItCannotUse) {
  struct Case {
    const char* name;
    const char* sql;  // applied to a freshly created index
    // The complete message, not a part of it, since it is compared as a whole.
    std::string expected;
  };
  // The version is matched as exact text: "06" and "6 " are refused although both read as the
  // number 6. The number 6.0 goes into a TEXT column, where SQLite stores it as the text "6.0", so
  // it is refused too.
  const Case cases[] = {
      {"version 5", "UPDATE Settings SET Value = '5' WHERE Name = 'version'",
       "Incorrect storage version 5"},
      {"version 06", "UPDATE Settings SET Value = '06' WHERE Name = 'version'",
       "Incorrect storage version 06"},
      {"version with a blank", "UPDATE Settings SET Value = '6 ' WHERE Name = 'version'",
       "Incorrect storage version 6 "},
      {"version as a number", "UPDATE Settings SET Value = 6.0 WHERE Name = 'version'",
       "Incorrect storage version 6.0"},
      {"no version", "DELETE FROM Settings WHERE Name = 'version'",
       "Failed to read setting: version"},
      {"no time zone", "DELETE FROM Settings WHERE Name = 'timezone'",
       "Failed to read setting: timezone"},
      {"unknown zone", "UPDATE Settings SET Value = 'Mars/Base' WHERE Name = 'timezone'",
       "Invalid time zone: Mars/Base. Error: Mars/Base not found in timezone database"},
  };
  // Each case starts from its own new index, so the damage of one case cannot cause the error
  // expected from the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    StorageIndex::create(folder.path(), "UTC");
    // The temporary connection lives until the end of this statement, so the change is committed
    // and the connection closed before open reads the file.
    execSql(openIndexFile(folder / "storage.index").get(), c.sql);

    StorageIndex index;
    EXPECT_THAT(thrownText([&] { index.open(folder.path()); }), Optional(c.expected));
    // A failed open must leave the object closed, not half loaded.
    EXPECT_FALSE(index.isOpen());
  }
}

TEST_F(StorageIndexFiles, OpenWithoutAnIndexCreatesNothing) {
  StorageIndex index;
  EXPECT_THAT(thrownText([&] { index.open(dir.path()); }),
              Optional(std::string("Storage index does not exist.")));
  // An empty folder also excludes a journal or other side file, not just the index file itself.
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_FALSE(index.isOpen());

  // A folder that does not exist at all is reported the same way.
  EXPECT_THAT(thrownText([&] { index.open(dir / "missing"); }),
              Optional(std::string("Storage index does not exist.")));
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(StorageIndexFiles, OpenReportsAPathThatCannotBeTested) {
  // GTEST_SKIP returns from the test, so nothing below runs where links cannot be made.
  if (!migrel::test::canMakeSymlinks()) GTEST_SKIP() << "this system makes no symbolic links";
  // A relative link target is resolved from the folder that holds the link, so this link points to
  // itself.
  fs::create_symlink("loop", dir / "loop");  // resolving it never ends
  StorageIndex index;
  try {
    index.open(dir / "loop");
    FAIL() << "no exception";
  } catch (const fs::filesystem_error& e) {
    // A path that is merely missing counts as "does not exist", as in the test before. Here the
    // question itself cannot be answered, so a filesystem error comes out instead.
    EXPECT_THAT(e.what(), HasSubstr("exists"));
    EXPECT_EQ(e.path1(), dir / "loop" / "storage.index");
    EXPECT_EQ(e.code(), std::errc::too_many_symbolic_link_levels);
  }
}

TEST_F(StorageIndexFiles, OpenLoadsStoredFacilityNamesOverTheDefaults) {
  StorageIndex::create(dir.path());
  // Four ways for a row to differ from a fresh one: an empty name, a NULL name, no row at all, and
  // a name of its own. The first three must fall back to the default.
  execSql(openIndexFile(indexFile()).get(),
          "UPDATE Facilities SET Name = '' WHERE Facility = 3;"
          "UPDATE Facilities SET Name = NULL WHERE Facility = 4;"
          "DELETE FROM Facilities WHERE Facility = 6;"
          "UPDATE Facilities SET Name = 'Büro-Drucker' WHERE Facility = 5;"
          "UPDATE Facilities SET Name = 'Edge' WHERE Facility = 31;");
  // Code 4 is NULL in the file, so this name would survive if open only skipped such rows without
  // restoring the default.
  setFacilityName(4, "left over from before");

  StorageIndex index;
  index.open(dir.path());
  for (int code : {3, 4, 6}) {
    EXPECT_EQ(facilityName(code), FacilityTable::defaultNames()[code]) << code;
  }
  EXPECT_EQ(facilityName(5), "Büro-Drucker");
  EXPECT_EQ(facilityName(31), "Edge");
}

TEST_F(StorageIndexFiles, OpenReadsTheListsAndCloseEmptiesThemButKeepsTheZone) {
  StorageIndex::create(dir.path(), "Pacific/Chatham");
  StorageIndex index;
  index.close();  // closing a closed object does nothing
  EXPECT_FALSE(index.isOpen());
  EXPECT_EQ(index.timeZone(), nullptr);

  index.open(dir.path());
  EXPECT_TRUE(index.isOpen());
  EXPECT_EQ(index.folder(), dir.path());
  EXPECT_EQ(index.indexPath(), indexFile().string());
  // The one parser is the row that create itself writes.
  EXPECT_EQ(index.parsers().size(), 1u);
  // Changes is still empty after create, and a missing row reads as 0. That differs from the -1 of
  // a closed object further down, which stands for nothing loaded.
  EXPECT_EQ(index.originatorsCounter(), 0);
  EXPECT_EQ(index.groupsCounter(), 0);
  EXPECT_EQ(index.parsersCounter(), 0);

  index.close();
  EXPECT_FALSE(index.isOpen());
  EXPECT_THAT(index.originators(), IsEmpty());
  EXPECT_THAT(index.originatorsByIndex(), IsEmpty());
  EXPECT_THAT(index.originatorsById(), IsEmpty());
  EXPECT_THAT(index.groups(), IsEmpty());
  EXPECT_THAT(index.parsers(), IsEmpty());
  EXPECT_EQ(index.originatorsCounter(), -1);
  EXPECT_EQ(index.groupsCounter(), -1);
  EXPECT_EQ(index.parsersCounter(), -1);
  // The zone is the exception to the clearing: its name and object stay usable after close,
  // whereas before the first open the pointer was null.
  EXPECT_EQ(index.timeZoneName(), "Pacific/Chatham");
  ASSERT_NE(index.timeZone(), nullptr);
  EXPECT_EQ(index.timeZone()->name(), "Pacific/Chatham");

  index.open(dir.path());  // a closed object opens again
  EXPECT_TRUE(index.isOpen());
  EXPECT_EQ(index.parsers().size(), 1u);
}

TEST_F(StorageIndexFiles, OpenDatabaseNeverCreatesTheFile) {
  StorageIndex::create(dir.path());
  StorageIndex index;
  index.open(dir.path());
  // The object still counts as open, so the calls below must go back to the disk and find the file
  // gone.
  fs::remove(indexFile());

  // The writable case matters most: opened with SQLITE_OPEN_CREATE, SQLite would make a new empty
  // file here instead of failing.
  for (bool writable : {false, true}) {
    try {
      index.openDatabase(writable);
      FAIL() << "no exception";
    } catch (const SqliteError& e) {
      EXPECT_EQ(e.code(), SQLITE_CANTOPEN);
      EXPECT_EQ(std::string(e.what()), "Failed to open storage index: " + indexFile().string() +
                                           ". Error 14: unable to open database file");
    }
  }
  EXPECT_FALSE(fs::exists(indexFile()));
}

TEST_F(StorageIndexFiles, SettingsRoundTripAndReportTheirName) {
  StorageIndex::create(dir.path());
  SqliteDatabase db = openIndexFile(indexFile());

  // Quotes and SQL text must come back unchanged, so the value has to reach SQLite as data and not
  // as part of the statement.
  writeSetting(db.get(), "note", "a 'quoted' value; DROP TABLE Settings;");
  EXPECT_EQ(readSetting(db.get(), "note"), "a 'quoted' value; DROP TABLE Settings;");
  // Name is the primary key, so writing it again has to replace the row. An empty value is still a
  // stored one and reads back as "", while a missing name throws.
  writeSetting(db.get(), "note", "");
  EXPECT_EQ(readSetting(db.get(), "note"), "");
  EXPECT_THAT(thrownText([&] { readSetting(db.get(), "absent"); }),
              Optional(std::string("Failed to read setting: absent")));
}

TEST_F(StorageIndexFiles, WritingThroughAReadOnlyConnectionNamesTheSetting) {
  StorageIndex::create(dir.path());
  StorageIndex index;
  index.open(dir.path());
  SqliteDatabase db = index.openDatabase(false);
  EXPECT_THAT(thrownText([&] { writeSetting(db.get(), "version", "7"); }),
              Optional(std::string("Failed to write setting: version = 7")));
  EXPECT_EQ(readSetting(db.get(), "version"), "6");
  EXPECT_EQ(readFacilityName(db.get(), 0), FacilityTable::defaultNames()[0]);
  // A facility code with no stored name gives empty text, unlike readSetting, which throws for a
  // missing name.
  EXPECT_EQ(readFacilityName(db.get(), 32), "");
}

TEST_F(StorageIndexFiles, CreateSchemaStopsAtTheFirstFailure) {
  SqliteDatabase db;
  {
    int rc = 0;
    db = SqliteDatabase::open(indexFile().string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, rc);
    ASSERT_EQ(rc, SQLITE_OK);
  }
  // Takes the name Groups before createSchema gets to it, with a different column.
  execSql(db.get(), "CREATE TABLE Groups (x)");
  // Groups is the fourth CREATE in kExpectedSchema, so three tables are made first. They stay
  // because no transaction is open around the call: createSchema does not undo its own work, and a
  // caller who wants all or nothing must provide the transaction.
  EXPECT_EQ(createSchema(db.get()), SQLITE_ERROR);
  // The tables before Groups were made, nothing after it.
  EXPECT_THAT(queryColumn(db.get(),
                          "SELECT name FROM sqlite_master WHERE type = 'table' AND "
                          "name <> 'sqlite_sequence' ORDER BY rowid"),
              ElementsAre("Groups", "Settings", "Facilities", "Originators"));
}

TEST_F(StorageIndexFiles, AFolderOutsideTheBasicPlaneReachesSqliteAsUtf8) {
  const fs::path folder = dir / fs::path(u"Speicher-\U0001F5C4-\u00E4");
  const std::string separator(1, static_cast<char>(fs::path::preferred_separator));
  const std::string expectedName = toUtf8(dir.path()) + separator +
                                   "Speicher-\xF0\x9F\x97\x84-\xC3\xA4" + separator +
                                   "storage.index";

  StorageIndex::create(folder);
  EXPECT_TRUE(fs::is_regular_file(pathFromUtf8(expectedName)));

  StorageIndex index;
  index.open(folder);
  EXPECT_EQ(index.indexPath(), expectedName);
  SqliteDatabase db = index.openDatabase(true);
  // SQLite is handed the system's form of it (extended-length on Windows).
  EXPECT_EQ(std::string(sqlite3_db_filename(db.get(), "main")),
            toUtf8(migrel::systemPath(pathFromUtf8(expectedName))));
}

}  // namespace
}  // namespace migrel
