#include "conversion/verify/destination_verify.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>

#include "conversion/job/run_verify.h"
#include "conversion/verify/early_read_back.h"
#include "conversion_fixture.h"

namespace migrel::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class DestinationVerificationTest : public ConversionTest {
 protected:
  void SetUp() override {
    migrel::legacy_test::SaveSources(source_, {migrel::legacy_test::Source(1, "10.0.0.1", "")});
    ASSERT_EQ(migrel::legacy_test::AddRows(source_, {{0, ticksAt(2024, 3, 20, 10), 1, "<13>a"},
                                                     {3, ticksAt(2024, 3, 20, 11), 1, "b"},
                                                     {4, ticksAt(2024, 3, 21, 9), 1, "c"}}),
              0u);
    ASSERT_TRUE(convert(job_, request()));
    file_ = destination_ / "2024-03-20" / "2024-03-20-00.zrd";
    ASSERT_TRUE(fs::exists(file_));
  }

  std::vector<std::string> problems() {
    return migrel::compareWithRun(destination_, migrel::verifyDestination(destination_),
                                  job_.tally());
  }

  migrel::ConversionJob job_;
  fs::path file_;
};

TEST_F(DestinationVerificationTest, AnUntouchedConversionPasses) {
  const migrel::DestinationVerification check = migrel::verifyDestination(destination_);
  EXPECT_EQ(check.files.size(), 2u);
  EXPECT_EQ(check.files[0].file.parent_path().filename(), "2024-03-20");
  EXPECT_EQ(check.files[1].file.parent_path().filename(), "2024-03-21");
  EXPECT_EQ(check.content.count, 3u);
  EXPECT_TRUE(problems().empty());
}

// Each kind of damage is found, and the problem names the file or folder.
TEST_F(DestinationVerificationTest, FindsChangedContentCountsAndStats) {
  struct Case {
    const char* sql;
    const char* mentions;
  };
  const Case cases[] = {
      {"UPDATE Syslogs SET Msg = 'B' WHERE Msg = 'b'", "content of the data files differs"},
      {"UPDATE Syslogs SET Fac = 2 WHERE Msg = 'b'", "content of the data files differs"},
      {"DELETE FROM Syslogs WHERE Msg = 'b'", "Stats key"},
      // 'b' of bank info has severity 6: keys 6 and 1 * 8 + 6.
      {"UPDATE Stats SET Count = Count + 1 WHERE N = 6", "Stats key 6 holds 2"},
      {"DELETE FROM Stats WHERE N = 14", "Stats key 14"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // Damage a copy, so every case starts from the converted storage.
    const fs::path copy = dir_ / "copy";
    fs::remove_all(copy);
    fs::copy(destination_, copy, fs::copy_options::recursive);
    {
      migrel::legacy_test::RawDb db(copy / file_.lexically_relative(destination_), false);
      db.Exec(c.sql);
    }
    const auto found = migrel::compareWithRun(copy, migrel::verifyDestination(copy), job_.tally());
    ASSERT_FALSE(found.empty());
    std::string all;
    for (const auto& p : found) all += p + "\n";
    EXPECT_THAT(all, HasSubstr(c.mentions));
    EXPECT_THAT(all, HasSubstr(copy.string()));
  }
  EXPECT_TRUE(problems().empty());
}

// The check at the end covers storage.index too: each kind of tampering
// with it is found and named, and an untouched index passes.
TEST_F(DestinationVerificationTest, FindsEveryKindOfTamperingWithTheIndex) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& index)> tamper;
    const char* mentions;  // nullptr: the check passes
  };
  const auto sql = [](const char* statements) {
    return [statements](const fs::path& index) {
      migrel::legacy_test::RawDb db(index, false);
      db.Exec(statements);
    };
  };
  const Case cases[] = {
      {"untouched", [](const fs::path&) {}, nullptr},
      {"deleted", [](const fs::path& index) { fs::remove(index); }, "storage index is missing"},
      {"a folder in its place",
       [](const fs::path& index) {
         fs::remove(index);
         fs::create_directory(index);
       },
       "storage index is missing"},
      {"a foreign SQLite file",
       [](const fs::path& index) {
         fs::remove(index);
         migrel::legacy_test::RawDb db(index, true);
         db.Exec("CREATE TABLE Notes (Text TEXT); INSERT INTO Notes VALUES ('x');");
       },
       "the schema is not that of a storage index"},
      {"no database at all",
       [](const fs::path& index) { std::ofstream(index, std::ios::trunc) << "not a database"; },
       "storage.index: the storage index"},
      {"a trigger dropped", sql("DROP TRIGGER TrigOrig1;"), "the schema is not"},
      {"originators deleted", sql("DELETE FROM Originators;"), "the originators differ"},
      {"an originator renamed", sql("UPDATE Originators SET Name = 'other';"),
       "the originators differ"},
      {"an originator added",
       sql("INSERT INTO Originators (Id, Name, Enabled) VALUES ('10.0.0.9', 'x', 1);"),
       "the originators differ"},
      {"the zone changed",
       sql("UPDATE Settings SET Value = 'Europe/Berlin' WHERE Name = "
           "'timezone';"),
       "the settings differ"},
      {"the version changed", sql("UPDATE Settings SET Value = '5' WHERE Name = 'version';"),
       "the settings differ"},
      {"a facility renamed", sql("UPDATE Facilities SET Name = 'x' WHERE Facility = 3;"),
       "the facility names differ"},
      {"a group added", sql("INSERT INTO Groups (Name) VALUES ('g');"), "the groups differ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path copy = dir_ / "copy";
    fs::remove_all(copy);
    fs::copy(destination_, copy, fs::copy_options::recursive);
    c.tamper(copy / "storage.index");
    const migrel::RunVerifyOutcome outcome = migrel::verifyFinishedRun(copy, job_);
    if (c.mentions == nullptr) {
      EXPECT_TRUE(outcome.passed) << ::testing::PrintToString(outcome.problems);
      EXPECT_THAT(outcome.line, HasSubstr("storage.index as written (1 originators)"));
      continue;
    }
    EXPECT_FALSE(outcome.passed);
    EXPECT_THAT(outcome.problems,
                ::testing::Contains(::testing::AllOf(HasSubstr((copy / "storage.index").string()),
                                                     HasSubstr(c.mentions))));
  }
}

TEST_F(DestinationVerificationTest, AnUnreadableDataFileIsNamed) {
  // Keep the companions out of the way: a plain file that is not a database.
  for (const char* suffix : {"-wal", "-shm"}) fs::remove(fs::path(file_.string() + suffix));
  { std::ofstream(file_, std::ios::trunc) << "this is not a database"; }
  const auto found = problems();
  ASSERT_FALSE(found.empty());
  EXPECT_THAT(found[0], HasSubstr(file_.string()));
}

// Files that look like data files but do not follow the layout are named and
// left unread, as the writer and retention leave them alone.
TEST_F(DestinationVerificationTest, StrayZrdFilesAreReportedAndNotRead) {
  const fs::path strays[] = {
      destination_ / "2024-03-20" / "2024-03-20-0.zrd",  // short hour
      destination_ / "2024-3-20" / "2024-03-20-00.zrd",  // not a day folder
      destination_ / "copies" / "2024-03-20-00.ZRD",
  };
  for (const fs::path& stray : strays) {
    fs::create_directories(stray.parent_path());
    fs::copy_file(file_, stray);
  }
  const migrel::DestinationVerification check = migrel::verifyDestination(destination_);
  EXPECT_EQ(check.files.size(), 2u);
  EXPECT_EQ(check.content.count, 3u);
  EXPECT_EQ(migrel::listDataFiles(destination_).size(), 2u);

  const auto found = problems();
  ASSERT_EQ(found.size(), 3u) << ::testing::PrintToString(found);
  for (const fs::path& stray : strays) {
    EXPECT_THAT(found, ::testing::Contains(HasSubstr(stray.string() + ": not a data file")));
  }
}

void expectSameCheck(const migrel::DestinationVerification& a,
                     const migrel::DestinationVerification& b) {
  ASSERT_EQ(a.files.size(), b.files.size());
  for (std::size_t i = 0; i < a.files.size(); ++i) {
    EXPECT_EQ(a.files[i].file, b.files[i].file);
    EXPECT_EQ(a.files[i].rows, b.files[i].rows);
  }
  EXPECT_EQ(a.content.count, b.content.count);
  EXPECT_EQ(a.content.sum, b.content.sum);
  EXPECT_EQ(a.problems, b.problems);
}

// Files read back while the conversion ran are taken as then read while
// neither they nor their -wal files changed, and read again otherwise; the
// check is the same either way.
TEST_F(DestinationVerificationTest, FilesReadEarlyAreTakenUnlessChangedSince) {
  const migrel::DestinationVerification plain = migrel::verifyDestination(destination_);
  // What the conversion itself read early (as far as it came) is what the
  // files hold.
  expectSameCheck(migrel::verifyDestination(destination_, &job_.earlyVerifications()), plain);

  migrel::EarlyVerifications early;
  for (const fs::path& file : migrel::listDataFiles(destination_)) {
    std::optional<migrel::EarlyVerifiedFile> checked = migrel::verifyDataFileEarly(file);
    ASSERT_TRUE(checked.has_value()) << file;
    early[file] = *checked;
  }
  expectSameCheck(migrel::verifyDestination(destination_, &early), plain);
  // Taken, not read again: a marked outcome shows in the check.
  early[file_].content.sum += 1;
  EXPECT_EQ(migrel::verifyDestination(destination_, &early).content.sum, plain.content.sum + 1);

  // Changed since: read again, also when the change kept the file's size
  // and its modification time was set back.
  struct Change {
    const char* what;
    const char* sql;
    bool keepsSizeAndTime;
    const char* mentions;
  };
  const Change changes[] = {
      {"a row deleted", "DELETE FROM Syslogs WHERE Msg = 'b'", false, "Stats key"},
      {"a text changed in place", "UPDATE Syslogs SET Msg = 'B' WHERE Msg = 'b'", true,
       "content of the data files differs"},
  };
  int n = 0;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    // Each change in a copy of the storage of its own, read early there.
    const fs::path root = dir_ / ("changed" + std::to_string(++n));
    fs::copy(destination_, root, fs::copy_options::recursive);
    const fs::path file = root / file_.lexically_relative(destination_);
    std::optional<migrel::EarlyVerifiedFile> read = migrel::verifyDataFileEarly(file);
    ASSERT_TRUE(read.has_value());
    migrel::EarlyVerifications readEarly = {{file, *read}};
    const auto size = fs::file_size(file);
    const auto modified = fs::last_write_time(file);
    // The change is made in a copy and its bytes copied over the file, so that
    // the file's -wal stays empty.
    const fs::path edited = dir_ / ("edited" + std::to_string(n) + ".zrd");
    fs::copy_file(file, edited);
    {
      migrel::legacy_test::RawDb db(edited, false);
      db.Exec(std::string(change.sql) + "; PRAGMA wal_checkpoint(TRUNCATE);");
    }
    fs::remove(file);  // (MinGW's copy_file does not overwrite)
    fs::copy_file(edited, file);
    if (change.keepsSizeAndTime) {
      ASSERT_EQ(fs::file_size(file), size);
      fs::last_write_time(file, modified);
    }
    const migrel::DestinationVerification changed = migrel::verifyDestination(root, &readEarly);
    expectSameCheck(changed, migrel::verifyDestination(root));
    const auto found = migrel::compareWithRun(root, changed, job_.tally());
    EXPECT_THAT(found, ::testing::Contains(HasSubstr(change.mentions)));
  }
}

// An early read takes no lock, so it reads only files that hold every row by
// themselves; one whose -wal file holds frames, or one it finds a problem in,
// is left to the check at the end.
TEST_F(DestinationVerificationTest, EarlyReadLeavesFilesWithFramesOrProblemsToTheEnd) {
  const fs::path other = destination_ / "2024-03-21" / "2024-03-21-00.zrd";
  {
    migrel::legacy_test::RawDb db(file_, false);
    db.Exec("PRAGMA wal_autocheckpoint = 0; UPDATE Syslogs SET Msg = 'B' WHERE Msg = 'b';");
    EXPECT_GT(fs::file_size(file_.string() + "-wal"), 0u);
    EXPECT_FALSE(migrel::verifyDataFileEarly(file_).has_value());
  }
  EXPECT_TRUE(migrel::verifyDataFileEarly(other).has_value());
  {
    migrel::legacy_test::RawDb db(other, false);
    db.Exec("UPDATE Stats SET Count = Count + 1 WHERE N = 7");
  }
  EXPECT_FALSE(migrel::verifyDataFileEarly(other).has_value());
}

// A file handed over again (the writer came back to it) loses what was read
// of it before.
TEST_F(DestinationVerificationTest, AFileHandedOverAgainIsForgotten) {
  migrel::EarlyReadBack early;
  early.add({file_});
  early.finish();
  early.add({file_});
  EXPECT_EQ(early.outcomes().count(file_), 0u);
}

}  // namespace
}  // namespace migrel::test
