/*
 * Stores and reads named values in the Vars table of common.bank, through a storage that the
 * fixture has already opened for writing. Setters replace an earlier value of the same name, and
 * getters fill an output argument and return 0 on success. Tests that look at the table itself
 * close the storage first and then query the file through RawDb.
 */
#include <gtest/gtest.h>

#include "legacy/legacy_fixture.h"
#include "support/temp_dir.h"
#include "writable_storage_test.h"

namespace migrel {

namespace {

using migrel::legacy_test::FolderText;
using migrel::legacy_test::RawDb;

// Variables are read and written on a storage opened for writing.
using StorageVarsTest = migrel::legacy_test::WritableStorageTest;

TEST_F(StorageVarsTest, CreatedStorageCarriesVersion100AsIntegerAndText) {
  std::int64_t version = 0;
  EXPECT_EQ(0u, storage.GetVarInt(version, "Version"));
  EXPECT_EQ(100, version);
  std::u16string text;
  EXPECT_EQ(0u, storage.GetVarText(text, "Version"));
  EXPECT_EQ(u"100", text);
  storage.Close();
  // The value is kept as text even though it can be read as a number, so GetVarInt has to convert
  // "100" to 100.
  EXPECT_EQ(std::vector<std::string>{"text|100"},
            RawDb(dir / "common.bank")
                .Rows("SELECT typeof(Value), Value FROM Vars WHERE Name = 'Version';"));
}

TEST_F(StorageVarsTest, ValuesRoundTripAndReplaceEarlierOnes) {
  EXPECT_EQ(0u, storage.SetVarInt(-42, "Number"));
  // The largest signed 64-bit value shows that nothing is narrowed or rounded on the way.
  EXPECT_EQ(0u, storage.SetVarInt(9223372036854775807, "Number"));
  std::int64_t number = 0;
  EXPECT_EQ(0u, storage.GetVarInt(number, "Number"));
  EXPECT_EQ(9223372036854775807, number);

  // Covers two-byte letters, a surrogate pair and both kinds of quote.
  const std::u16string text = u"Gr\u00FC\u00DFe \U0001F600 and \"quotes\" 'too'";
  EXPECT_EQ(0u, storage.SetVarText(text, "Text"));
  std::u16string read;
  EXPECT_EQ(0u, storage.GetVarText(read, "Text"));
  EXPECT_EQ(text, read);
  EXPECT_EQ(0u, storage.SetVarText(u"", "Text"));
  // Preset so that reading the empty text proves the output was overwritten.
  read = u"old";
  EXPECT_EQ(0u, storage.GetVarText(read, "Text"));
  EXPECT_EQ(u"", read);
}

TEST_F(StorageVarsTest, AMissingVariableFailsInTheStepPhaseAndLeavesTheOutputAlone) {
  std::int64_t number = 7;
  // 101 is SQLite's done code: the query ran but gave no row. With phase 2 the word is 131173.
  EXPECT_EQ((2u << 16) | 101u, storage.GetVarInt(number, "Nope"));
  EXPECT_EQ(7, number);
  std::u16string text = u"keep";
  EXPECT_EQ((2u << 16) | 101u, storage.GetVarText(text, "Nope"));
  EXPECT_EQ(u"keep", text);
}

TEST_F(StorageVarsTest, NamesAreDataNeverSql) {
  // A name that would end the string literal of a formatted statement.
  const std::string hostile = "x'); DROP TABLE Sources; --";
  // Pasted into the statement, this name would close the literal and drop Sources. The checks
  // below want the table still there and the name stored whole.
  EXPECT_EQ(0u, storage.SetVarInt(5, hostile));
  std::int64_t number = 0;
  EXPECT_EQ(0u, storage.GetVarInt(number, hostile));
  EXPECT_EQ(5, number);
  storage.Close();
  RawDb common(dir / "common.bank");
  EXPECT_EQ(1, common.Int("SELECT count(*) FROM sqlite_master WHERE name = 'Sources';"));
  EXPECT_EQ(std::vector<std::string>{hostile},
            common.Rows("SELECT Name FROM Vars WHERE Name != 'Version';"));
}

TEST_F(StorageVarsTest, AFailingSetLeavesVarsUnchanged) {
  storage.Close();
  RawDb(dir / "common.bank").Exec("DROP TABLE Vars;");
  // Unlike a missing Sources table, a missing Vars table does not stop the open; the calls that
  // use it fail instead.
  ASSERT_EQ(0u, storage.Open());
  EXPECT_EQ(1u, storage.SetVarInt(1, "Version"));  // prepare fails: phase 0, generic error
  std::int64_t number = 3;
  EXPECT_EQ(1u, storage.GetVarInt(number, "Version"));
  EXPECT_EQ(3, number);
}

}  // namespace

}  // namespace migrel
