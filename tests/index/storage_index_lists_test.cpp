// Originators, groups, parsers and the change counters that decide when the
// in-memory lists are read again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "index/index_tables.h"
#include "index/storage_index.h"
#include "index_test_util.h"
#include "model/facility_table.h"
#include "support/temp_dir.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;
using migrel::test::execSql;
using migrel::test::queryRows;
using migrel::test::TempDir;
using migrel::test::thrownText;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;

// A freshly created index, opened; `db` is a writable connection to it.
class IndexLists : public ::testing::Test {
 protected:
  // The order matters: create writes the index that open reads, and openDatabase takes only the
  // access mode, so the index has to know its folder from open. true asks for a writable
  // connection.
  void SetUp() override {
    StorageIndex::create(dir.path(), "UTC");
    index.open(dir.path());
    db = index.openDatabase(true);
  }
  // The facility names belong to no fixture object, so they are reset after each test to keep one
  // test's names out of the next.
  void TearDown() override { resetFacilityNames(); }

  // addOriginator writes the new row's Indx into its argument, so the returned copy carries it.
  // The in-memory lists of index stay as they are until a reload.
  Originator add(std::string id, std::string name = "name", bool enabled = true) {
    Originator originator;
    originator.id = std::move(id);
    originator.name = std::move(name);
    originator.enabled = enabled;
    index.addOriginator(db.get(), originator);
    return originator;
  }

  // Reads the counter stored in the database, which triggers move, not the one index remembers
  // from its last reload; the tests compare the two.
  std::int64_t counter(const char* type) { return readChangeCounter(db.get(), type); }

  TempDir dir;
  StorageIndex index;
  SqliteDatabase db;
};

TEST_F(IndexLists, FirstReloadReadsAllListsAndASecondReadsNone) {
  StorageIndex fresh;  // never opened: counters at -1
  // reload works on the connection it is given, so no open is needed. A remembered -1 differs from
  // the stored 0, which is why even lists without a counted change are read.
  EXPECT_TRUE(fresh.reload(db.get()));
  EXPECT_EQ(fresh.originatorsCounter(), 0);
  EXPECT_EQ(fresh.groupsCounter(), 0);
  EXPECT_EQ(fresh.parsersCounter(), 0);
  EXPECT_THAT(fresh.originators(), IsEmpty());
  EXPECT_THAT(fresh.groups(), IsEmpty());
  ASSERT_EQ(fresh.parsers().size(), 1u);
  EXPECT_EQ(fresh.parsers()[0].index, 0);
  EXPECT_EQ(fresh.parsers()[0].type, 2);
  EXPECT_EQ(fresh.parsers()[0].name, "");
  EXPECT_TRUE(fresh.parsers()[0].config.empty());

  // Parsers has no Changes row until its first insert, so this update is not
  // counted and the second reload does not notice it.
  execSql(db.get(), "UPDATE Parsers SET Name = 'renamed' WHERE Indx = 0");
  EXPECT_EQ(counter("Parsers"), 0);
  EXPECT_FALSE(fresh.reload(db.get()));
  EXPECT_EQ(fresh.parsers()[0].name, "");
}

TEST_F(IndexLists, AddedOriginatorIsStoredAndOnlyOriginatorsAreReadAgain) {
  // Changes a parser without moving its counter. The list that open read in SetUp still has the
  // empty name, so a needless second read of the parsers would show up below as 'unnoticed'.
  execSql(db.get(), "UPDATE Parsers SET Name = 'unnoticed' WHERE Indx = 0");
  EXPECT_EQ(counter("Originators"), 0);

  Originator originator;
  originator.parser = 0;
  originator.id = "10.0.0.1";
  originator.name = "gateway";
  originator.description = "rack 3";
  originator.enabled = true;
  index.addOriginator(db.get(), originator);
  EXPECT_EQ(originator.index, 1);  // the first originator of a new index
  EXPECT_EQ(counter("Originators"), 1);
  EXPECT_THAT(
      queryRows(db.get(), "SELECT Indx,Id,Name,Parser,Description,Enabled,Config FROM Originators"),
      ElementsAre(ElementsAre("1", "10.0.0.1", "gateway", "0", "rack 3", "1", "<null>")));
  EXPECT_THAT(index.originators(), IsEmpty());  // the lists wait for reload

  EXPECT_TRUE(index.reload(db.get()));
  EXPECT_EQ(index.originatorsCounter(), 1);
  ASSERT_EQ(index.originators().size(), 1u);
  const auto& read = index.originators()[0];
  EXPECT_EQ(read->index, 1);
  EXPECT_EQ(read->parser, 0);
  EXPECT_EQ(read->id, "10.0.0.1");
  EXPECT_EQ(read->name, "gateway");
  EXPECT_EQ(read->description, "");  // descriptions are not asked for
  EXPECT_TRUE(read->enabled);
  EXPECT_EQ(index.originatorsByIndex().at(1), read);
  EXPECT_EQ(index.originatorsById().at("10.0.0.1"), read);
  EXPECT_EQ(index.parsers()[0].name, "");  // parsers were not read again

  Originator second = add("10.0.0.2", "printer", false);
  EXPECT_EQ(second.index, 2);
  EXPECT_TRUE(index.reload(db.get()));
  ASSERT_EQ(index.originators().size(), 2u);
  EXPECT_FALSE(index.originatorsById().at("10.0.0.2")->enabled);
  EXPECT_FALSE(index.reload(db.get()));
}

TEST_F(IndexLists, IndexesFollowTheRowsAndAreNeverReused) {
  add("a");
  Originator b = add("b");
  // Removes the row with the highest Indx, 2. A plain SQLite row id would be the largest left plus
  // one, 1 + 1 = 2 again; getting 3 proves that a deleted originator's index is not handed to
  // another.
  execSql(db.get(), "DELETE FROM Originators WHERE Id = 'b'");
  Originator c = add("c");
  EXPECT_EQ(b.index, 2);
  EXPECT_EQ(c.index, 3);
  EXPECT_THAT(queryRows(db.get(), "SELECT Indx FROM Originators WHERE Id = 'c'"),
              ElementsAre(ElementsAre("3")));
}

TEST_F(IndexLists, AddingARejectedOriginatorReportsTheCodeAndKeepsTheIndex) {
  add("dup", "first");
  StorageIndex readOnlyIndex;
  readOnlyIndex.open(dir.path());
  SqliteDatabase readOnly = readOnlyIndex.openDatabase(false);

  struct Case {
    sqlite3* connection;
    const char* id;
    int code;
    std::string text;
  };
  // Both codes are SQLite's primary ones, and the message ends with the general text for the code
  // rather than the connection's detailed one, which for the duplicate would name the column.
  const Case cases[] = {
      {db.get(), "dup", SQLITE_CONSTRAINT,
       "Failed to add originator: dup / second. Error 19: constraint failed"},
      {readOnly.get(), "new", SQLITE_READONLY,
       "Failed to add originator: new / second. Error 8: attempt to write a readonly database"},
  };
  for (const Case& c : cases) {
    Originator originator;
    // A marker value: a failed insert must leave the caller's index untouched, so 77 has to
    // survive.
    originator.index = 77;
    originator.id = c.id;
    originator.name = "second";
    try {
      index.addOriginator(c.connection, originator);
      ADD_FAILURE() << "no exception for " << c.id;
    } catch (const SqliteError& e) {
      EXPECT_EQ(e.code(), c.code);
      EXPECT_EQ(std::string(e.what()), c.text);
    }
    EXPECT_EQ(originator.index, 77);
  }
  // Just the first 'dup' counts; a statement that fails takes its trigger's effects back with it.
  EXPECT_EQ(counter("Originators"), 1);
}

TEST_F(IndexLists, TriggersCountEveryChangedRow) {
  add("a");
  add("b");
  add("c");
  EXPECT_EQ(counter("Originators"), 3);
  execSql(db.get(), "UPDATE Originators SET Enabled = 0");  // three rows
  EXPECT_EQ(counter("Originators"), 6);
  // Removes b and c, so 6 + 2 = 8: the triggers count rows, not statements.
  execSql(db.get(), "DELETE FROM Originators WHERE Id <> 'a'");
  EXPECT_EQ(counter("Originators"), 8);

  EXPECT_EQ(counter("Groups"), 0);
  execSql(db.get(), "INSERT INTO Groups (Name) VALUES ('g')");
  execSql(db.get(), "UPDATE Groups SET Name = 'h'");
  EXPECT_EQ(counter("Groups"), 2);
  execSql(db.get(), "INSERT INTO Parsers (Type) VALUES (1)");
  execSql(db.get(), "DELETE FROM Parsers WHERE Indx = 0");
  EXPECT_EQ(counter("Parsers"), 2);
  EXPECT_EQ(counter("Unknown"), 0);
}

TEST_F(IndexLists, ReloadReadsExactlyTheListsWhoseCounterMoved) {
  add("a");
  ASSERT_TRUE(index.reload(db.get()));
  // Copies the pointer, not the originator, so the comparisons below tell whether the list was
  // rebuilt or left alone.
  const auto before = index.originators().at(0);

  execSql(db.get(), "INSERT INTO Parsers (Type,Name) VALUES (1,'p')");
  EXPECT_TRUE(index.reload(db.get()));
  EXPECT_EQ(index.parsers().size(), 2u);
  EXPECT_EQ(index.parsersCounter(), 1);
  EXPECT_EQ(index.originators().at(0), before);  // same object: not read again

  execSql(db.get(), "INSERT INTO Groups (Name,Originators) VALUES ('g','1')");
  EXPECT_TRUE(index.reload(db.get()));
  EXPECT_EQ(index.groupsCounter(), 1);
  EXPECT_EQ(index.originators().at(0), before);
  EXPECT_THAT(before->groupNames, ElementsAre("g"));  // linked after the group read

  // Moves the originators' counter from 1 to 2 and leaves the groups' at 1. The list is rebuilt
  // with new objects, and these must be linked again to groups that were not read again.
  execSql(db.get(), "UPDATE Originators SET Name = 'renamed'");
  EXPECT_TRUE(index.reload(db.get()));
  EXPECT_NE(index.originators().at(0), before);
  EXPECT_EQ(index.originators().at(0)->name, "renamed");
  EXPECT_THAT(index.originators().at(0)->groupNames, ElementsAre("g"));
}

TEST_F(IndexLists, GroupsParseTheirMembersAndLinkToOriginators) {
  add("one");
  add("two");
  add("three");
  // The groups get Indx 1 to 4 in this order. Member text refers to originators by Indx: 99 names
  // none, 'all' repeats 3, and 'odd' mixes in pieces that parsing skips.
  execSql(db.get(),
          "INSERT INTO Groups (Name,Originators) VALUES ('ops','1,3,99');"
          "INSERT INTO Groups (Name,Originators) VALUES ('all','3,2,3');"
          "INSERT INTO Groups (Name,Originators) VALUES ('odd','3,,x,-2,0, 7,12abc');"
          "INSERT INTO Groups (Name,Originators) VALUES ('none',NULL);");
  ASSERT_TRUE(index.reload(db.get()));

  ASSERT_EQ(index.groups().size(), 4u);
  EXPECT_THAT(index.groups()[0].originatorIndexes, ElementsAre(1, 3, 99));
  EXPECT_THAT(index.groups()[1].originatorIndexes, ElementsAre(3, 2, 3));
  EXPECT_THAT(index.groups()[2].originatorIndexes, ElementsAre(3, 7, 12));
  EXPECT_THAT(index.groups()[3].originatorIndexes, IsEmpty());

  const auto& byIndex = index.originatorsByIndex();
  EXPECT_THAT(byIndex.at(1)->groupIndexes, ElementsAre(1));
  EXPECT_THAT(byIndex.at(1)->groupNames, ElementsAre("ops"));
  EXPECT_THAT(byIndex.at(2)->groupIndexes, ElementsAre(2));
  // Originator 3 is in ops (1), all (2) and odd (3). The repeated 3 in 'all' links once, and the
  // names come in alphabetical order, not in the order of the indexes beside them.
  EXPECT_THAT(byIndex.at(3)->groupIndexes, ElementsAre(1, 2, 3));
  EXPECT_THAT(byIndex.at(3)->groupNames, ElementsAre("all", "odd", "ops"));

  // Only the groups are read again; the surviving originator objects lose the
  // memberships that were removed, by index as well as by name.
  execSql(db.get(),
          "UPDATE Groups SET Originators = '2' WHERE Name = 'ops';"
          "DELETE FROM Groups WHERE Name = 'odd';");
  const auto first = byIndex.at(1);
  ASSERT_TRUE(index.reload(db.get()));
  EXPECT_EQ(index.originatorsByIndex().at(1), first);
  EXPECT_THAT(first->groupIndexes, IsEmpty());
  EXPECT_THAT(first->groupNames, IsEmpty());
  // ops (1) now holds 2 alone and all (2) still holds 3,2,3, so originator 2 is in both and
  // originator 3 just in all.
  EXPECT_THAT(index.originatorsByIndex().at(2)->groupIndexes, ElementsAre(1, 2));
  EXPECT_THAT(index.originatorsByIndex().at(3)->groupIndexes, ElementsAre(2));
  EXPECT_THAT(index.originatorsByIndex().at(3)->groupNames, ElementsAre("all"));
}

TEST_F(IndexLists, NullColumnsReadAsEmptyAndTheLastEmptyIdWins) {
  // Two rows may share a NULL Id because SQLite's unique constraints treat NULLs as distinct. Both
  // ids are read as the empty text, so they meet under one key in the map by id.
  execSql(db.get(),
          "INSERT INTO Originators (Id,Name,Parser,Enabled) VALUES (NULL,'first',NULL,NULL);"
          "INSERT INTO Originators (Id,Name,Parser,Enabled) VALUES (NULL,'second',5,-1);"
          "INSERT INTO Originators (Id,Name) VALUES ('x',NULL);");
  ASSERT_TRUE(index.reload(db.get()));
  ASSERT_EQ(index.originators().size(), 3u);
  const auto& first = *index.originators()[0];
  EXPECT_EQ(first.id, "");
  EXPECT_EQ(first.parser, 0);
  EXPECT_FALSE(first.enabled);
  EXPECT_TRUE(index.originators()[1]->enabled);  // any value but 0
  EXPECT_EQ(index.originators()[1]->parser, 5);
  EXPECT_EQ(index.originators()[2]->name, "");
  EXPECT_EQ(index.originatorsById().size(), 2u);
  EXPECT_EQ(index.originatorsById().at("")->name, "second");
}

TEST_F(IndexLists, DescriptionsAreReadOnlyWhenAskedFor) {
  Originator originator;
  originator.id = "a";
  originator.description = "by the door";
  index.addOriginator(db.get(), originator);
  execSql(db.get(), "INSERT INTO Groups (Name,Description,Originators) VALUES ('g','floor 2','1')");

  for (bool withDescriptions : {false, true}) {
    // A new reader for each setting: one that had already loaded would find its counters unchanged
    // and keep its lists, with or without descriptions.
    StorageIndex reader;
    reader.setWithDescriptions(withDescriptions);
    ASSERT_TRUE(reader.reload(db.get()));
    EXPECT_EQ(reader.originators().at(0)->description, withDescriptions ? "by the door" : "");
    EXPECT_EQ(reader.groups().at(0).description, withDescriptions ? "floor 2" : "");
  }
}

TEST_F(IndexLists, ParserConfigIsJsonOrEmptyAndNeverThrows) {
  // These get Indx 1 to 5, after the parser 0 of a new index. Just 'kv' has readable JSON; the
  // rest have an empty, NULL, bare-word or cut-off Config.
  execSql(db.get(),
          "INSERT INTO Parsers (Type,Name,Regexp,Config) VALUES "
          "(1,'kv','^(\\w+)=','{\"separator\":\"=\",\"fields\":{\"count\":\"3\"}}'),"
          "(3,'empty','',''),"
          "(4,'null',NULL,NULL),"
          "(5,'word','x','word'),"
          "(6,'cut','x','{\"a\":');");
  ASSERT_TRUE(index.reload(db.get()));
  const auto& parsers = index.parsers();
  ASSERT_EQ(parsers.size(), 6u);
  EXPECT_EQ(parsers[1].index, 1);
  EXPECT_EQ(parsers[1].type, 1);
  EXPECT_EQ(parsers[1].name, "kv");
  EXPECT_EQ(parsers[1].regexp, "^(\\w+)=");
  EXPECT_EQ(parsers[1].config.get<std::string>("separator"), "=");
  EXPECT_EQ(parsers[1].config.get<int>("fields.count"), 3);
  for (std::size_t i = 2; i < parsers.size(); ++i) {
    EXPECT_TRUE(parsers[i].config.empty()) << parsers[i].name;
  }
}

// A list whose table is replaced by a view that fails on the row with Indx 2
// (abs() of the smallest 64-bit value overflows), after one good row.
constexpr const char* kPoison = "CASE WHEN Indx = 2 THEN abs(-9223372036854775808) ELSE 1 END";

TEST_F(IndexLists, AFailingReaderKeepsItsRowsAndIsReadAgainNextTime) {
  // The view takes the name the reader selects from, and the rows stay in OriginatorRows. SQLite
  // moves a table's triggers along when it is renamed, so inserts into OriginatorRows still count
  // under 'Originators'.
  execSql(db.get(), std::string("ALTER TABLE Originators RENAME TO OriginatorRows;"
                                "CREATE VIEW Originators AS SELECT * FROM OriginatorRows WHERE ") +
                        kPoison);
  execSql(db.get(), "INSERT INTO OriginatorRows (Id) VALUES ('a'),('b'),('c')");

  StorageIndex reader;
  const std::string expected = "Failed to to read originators. Error 1: SQL logic error";
  EXPECT_THAT(thrownText([&] { reader.reload(db.get()); }), Optional(expected));
  ASSERT_EQ(reader.originators().size(), 1u);  // the row read before the failure
  EXPECT_EQ(reader.originators()[0]->id, "a");
  // A failure midway leaves both maps empty, even for the row that reached the list, so lookups
  // can find less than the list holds.
  EXPECT_THAT(reader.originatorsByIndex(), IsEmpty());
  EXPECT_THAT(reader.originatorsById(), IsEmpty());
  // The partly read list is not taken for current: the next reload reads it
  // again although the counter did not move.
  EXPECT_EQ(reader.originatorsCounter(), -1);
  EXPECT_EQ(reader.groupsCounter(), -1);  // reload stopped at the failure
  EXPECT_THAT(thrownText([&] { reader.reload(db.get()); }), Optional(expected));

  execSql(db.get(),
          "DROP VIEW Originators;"
          "CREATE VIEW Originators AS SELECT * FROM OriginatorRows;");
  // The healthy view lets the same reader recover: the row left from the failure is not kept
  // twice, so there are 3 originators, not 4, and the counter is the 3 of the three inserts.
  EXPECT_TRUE(reader.reload(db.get()));
  EXPECT_EQ(reader.originators().size(), 3u);
  EXPECT_EQ(reader.originatorsById().size(), 3u);
  EXPECT_EQ(reader.originatorsCounter(), 3);
}

TEST_F(IndexLists, EachReaderNamesWhatItFailedToRead) {
  struct Case {
    const char* name;
    std::string setup;
    std::string expected;
  };
  // Each setup breaks one read and leaves those before it working. The new parsers get Indx 1 and
  // 2 beside the existing 0, so rows 0 and 1 pass and 2 fails. The counter case inserts a group
  // first, so that a 'Groups' row exists for the view to fail on. A dropped table fails earlier,
  // when the statement is prepared, so its message carries the statement and no code.
  const Case cases[] = {
      {"groups",
       std::string("ALTER TABLE Groups RENAME TO GroupRows;"
                   "CREATE VIEW Groups AS SELECT * FROM GroupRows WHERE ") +
           kPoison + ";INSERT INTO GroupRows (Name) VALUES ('a'),('b');",
       "Failed to to read groups. Error 1: SQL logic error"},
      {"parsers",
       std::string("ALTER TABLE Parsers RENAME TO ParserRows;"
                   "CREATE VIEW Parsers AS SELECT * FROM ParserRows WHERE ") +
           kPoison + ";INSERT INTO ParserRows (Type) VALUES (1),(2);",
       "Failed to to read parsers. Error 1: SQL logic error"},
      {"counter",
       "INSERT INTO Groups (Name) VALUES ('a');"
       "ALTER TABLE Changes RENAME TO ChangeRows;"
       "CREATE VIEW Changes AS SELECT * FROM ChangeRows WHERE "
       "CASE WHEN Type = 'Groups' THEN abs(-9223372036854775808) ELSE 1 END;",
       "Failed to read change counter (Groups). Error 1: SQL logic error"},
      {"missing table", "DROP TABLE Groups;",
       "Failed to prepare statement: SELECT Indx,Name,Originators FROM Groups;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    StorageIndex::create(folder.path(), "UTC");
    SqliteDatabase connection = migrel::test::openIndexFile(folder / "storage.index");
    execSql(connection.get(), c.setup);

    // Never opened, so its counters differ from the stored ones and reload tries each list in turn
    // until the broken one.
    StorageIndex reader;
    EXPECT_THAT(thrownText([&] { reader.reload(connection.get()); }), Optional(c.expected));
  }
}

}  // namespace
}  // namespace migrel
