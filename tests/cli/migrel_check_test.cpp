// migrel check, migrel info and --merge-same-address through the executable:
// what they report, their exit codes, and that check and info write nothing.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/migrel_fixture.h"
#include "cli/migrel_process.h"
#include "legacy/legacy_fixture.h"
#include "platform/process.h"
#include "sqlite/untouched_open.h"
#include "support/temp_dir.h"

namespace migrel::test {
namespace {

namespace fs = std::filesystem;
using migrel::legacy_test::Source;
using ::testing::HasSubstr;
using ::testing::Not;

// Ticks here are 100 ns steps counted from 1601: one day is 864000000000 of them, and a negative
// value lies before 1601.
constexpr std::int64_t kBase = 133548480000000000;  // 2024-03-14 00:00 UTC in ticks

class MigrelCheckTest : public MigrelStorageTest {
 public:
  // The storage folders in a folder of their own, so that its snapshots leave
  // out what the runs leave beside them.
  MigrelCheckTest() : MigrelStorageTest("work") {}

  // Sources 1 (a) and 2 (b); `count` messages over two days, alternating
  // between the sources and going round the banks.
  void fill(int count, std::vector<SyslogSource> sources = {}) {
    // An empty list means the default pair, so a test cannot ask for a storage without sources
    // through this parameter.
    if (sources.empty()) sources = {Source(1, "192.0.2.1", "a"), Source(2, "192.0.2.2", "b")};
    migrel::legacy_test::SaveSources(source_, sources);
    std::vector<migrel::legacy_test::Row> rows;
    // The messages are evenly spaced from kBase and stay short of the end of the second day. With
    // a count of 40 the step is 43200000000 ticks, or 72 minutes, and the last message falls 46.8
    // hours after kBase. A count of 0 never reaches the division.
    for (int i = 0; i < count; ++i) {
      // The row is bank, time, source Id and text. Bank i % 5 and source 1 + i % 2 mean that 10
      // messages put two in each of the five banks and five on each of the Ids 1 and 2, even when
      // the list of sources lacks Id 2. Several expected counts below rest on this.
      rows.push_back({i % 5, kBase + i * (1728000000000LL / count), 1 + i % 2, "message"});
    }
    // A failed ASSERT returns from fill only; the test that called it carries on.
    ASSERT_EQ(migrel::legacy_test::AddRows(source_, rows), 0u);
  }

  // Gives the runner dir_, not work_, so that what a run leaves there stays out of snapshots of
  // work_.
  RunResult run(std::vector<std::string> args) { return runMigrel(dir_.path(), args); }

  bool wal_ = false;  // the source is in WAL mode
};

TEST_F(MigrelCheckTest, CleanStorageReportsEverythingAndWritesNothing) {
  fill(40);
  // A previous 6.2 storage: emptied after the question, no --force needed.
  fs::create_directories(destination_ / "2024-01-01");
  // The day folder is the one entry the report counts; the file lies a level deeper.
  std::ofstream(destination_ / "2024-01-01" / "hpf") << "twelve bytes";
  // Taken after the old storage is in place, so that any later difference comes from the check
  // runs.
  const auto before = snapshotTree(work_);

  RunResult text = run(checkArgs({"--hours-per-file", "6"}));
  EXPECT_EQ(text.exitCode, 0) << text.err;
  EXPECT_THAT(text.out, HasSubstr("not empty: 1 entries"));
  EXPECT_THAT(text.out, HasSubstr("total                 40"));
  EXPECT_THAT(text.out, HasSubstr("Sources: 2, becoming 2 originators"));
  // Two days of messages at 6 hours per file in UTC: 8 periods.
  EXPECT_THAT(text.out, HasSubstr("2 day folders, 8 data files"));
  EXPECT_THAT(text.out, HasSubstr("convert would convert every message"));
  EXPECT_EQ(text.err, "");

  // Kolkata is 5:30 ahead of UTC, so the first message, at midnight UTC, reads 05:30 local. The
  // last one, 46.8 hours later, becomes 04:18 on 16 March, which gives the third local date.
  RunResult json = run(checkArgs({"--json", "--time-zone", "Asia/Kolkata"}));
  EXPECT_EQ(json.exitCode, 0) << json.err;
  const nlohmann::json j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["messages"], 40);
  EXPECT_EQ(j["wouldStart"], true);
  EXPECT_EQ(j["destination"]["state"], "not-empty");
  EXPECT_EQ(j["banks"][0]["first"]["utc"], "2024-03-14 00:00:00");
  EXPECT_EQ(j["banks"][0]["first"]["local"], "2024-03-14 05:30:00");
  // Shifted by 5:30, the two UTC days touch three local dates.
  EXPECT_EQ(j["layout"]["dayFolders"], 3);

  // One comparison covers both the text and the JSON run.
  EXPECT_EQ(snapshotTree(work_), before);
  // A missing destination is not created.
  fs::remove_all(destination_);
  // Removing the destination changed the tree, so the first snapshot no longer serves and a new
  // one is needed.
  const auto withoutDestination = snapshotTree(work_);
  text = run(checkArgs());
  EXPECT_THAT(text.out, HasSubstr("missing (will be created)"));
  EXPECT_EQ(snapshotTree(work_), withoutDestination);
}

TEST_F(MigrelCheckTest, PredictsWhatConvertWouldRefuseOrReport) {
  struct Case {
    const char* name;
    // Runs after the loop has reset the folders and gets the fixture itself, so that a case can
    // fill the source, add files or point source_ and destination_ elsewhere.
    std::function<void(MigrelCheckTest&)> prepare;
    std::vector<std::string> extra;
    int exitCode;
    const char* out;
    const char* err;
  };
  const std::vector<Case> cases = {
      {"same address, different names",
       [](MigrelCheckTest& t) {
         // The messages use Ids 1 and 2 only; source 3 has an address of its own and must not
         // appear among the clashing ones.
         t.fill(10, {Source(1, "192.0.2.1", "a"), Source(2, "192.0.2.1", "b"),
                     Source(3, "192.0.2.3", "c")});
       },
       {},
       1,
       "192.0.2.1: \"a\" (Id 1), \"b\" (Id 2)",
       "Converting Syslog Originators: Failed to create originator 192.0.2.1 / b: Failed to add "
       "originator: 192.0.2.1 / b. Error 19: constraint failed\n"
       "Sources that share an address but differ in name cannot become separate originators."},
      {"the same, merged",
       [](MigrelCheckTest& t) {
         // The merged originator takes the name of Id 2, "b", while the report lists both names.
         t.fill(10, {Source(1, "192.0.2.1", "a"), Source(2, "192.0.2.1", "b")});
       },
       {"--merge-same-address"},
       0,
       "Merged syslog sources with the address 192.0.2.1 into one originator \"b\": \"a\", \"b\".",
       ""},
      {"unknown source Ids",
       [](MigrelCheckTest& t) { t.fill(10, {Source(1, "192.0.2.1", "a")}); },
       {},
       3,
       "Messages from source Ids not in the Sources table: 5 (Id 2: 5)",
       ""},
      {"a source Id beyond 32 bits (its low half is source 1)",
       [](MigrelCheckTest& t) {
         // 4294967297 is 2^32 + 1. Cut to 32 bits it would be 1, a source that exists, and the row
         // would pass as a message from "a". The expected text demands the full Id and counts just
         // this one row as unknown.
         t.fill(10);
         migrel::legacy_test::RawDb(t.source_ / "info.bank")
             .Exec("INSERT INTO Syslog (Tm, Src, Msg) VALUES (5, 4294967297, 'far');");
       },
       {},
       3,
       "Messages from source Ids not in the Sources table: 1 (Id 4294967297: 1)",
       ""},
      {"a mistyped source folder",
       [](MigrelCheckTest& t) { t.source_ = t.work_ / "typo" / "var"; },
       {},
       1,
       "The source storage does not open: The source storage folder does not exist: ",
       "Opening Source Storage Folder: Failed to open the syslog storage folder.\n"
       "The source storage folder does not exist: "},
      {"times before 1601",
       [](MigrelCheckTest& t) {
         // The added row has the time -5, five ticks before the start of 1601, so it is the one
         // message counted as unreadable; the four from fill remain convertible and the code is 3,
         // not 1.
         t.fill(4);
         migrel::legacy_test::RawDb(t.source_ / "info.bank")
             .Exec("INSERT INTO Syslog (Tm, Src, Msg) VALUES (-5, 1, 'old');");
       },
       {},
       3,
       "Messages the conversion cannot read: 1 (dated before 1601: 1",
       ""},
      {"destination inside the source",
       [](MigrelCheckTest& t) {
         t.fill(4);
         // Only the path is changed and the folder is not created, so the refusal has to come from
         // comparing paths.
         t.destination_ = t.source_ / "inside";
       },
       {},
       1,
       "convert would not start",
       "Destination Storage Folder: The destination storage folder must not be the source "
       "storage folder, lie inside it or contain it."},
      {"destination holding foreign entries",
       [](MigrelCheckTest& t) {
         t.fill(4);
         // The folder and the file below make up the "2 entries" of the message.
         fs::create_directories(t.destination_ / ".ssh");
         std::ofstream(t.destination_ / ".bashrc") << "rc";
       },
       {},
       1,
       "convert would not start",
       "Destination Storage Folder: The destination storage folder holds 2 entries that are not "
       "part of a storage"},
      {"the same, with --force",
       [](MigrelCheckTest& t) {
         // Same foreign entries as the case before; the option alone turns the exit code from 1 to
         // 0.
         t.fill(4);
         fs::create_directories(t.destination_ / ".ssh");
         std::ofstream(t.destination_ / ".bashrc") << "rc";
       },
       {"--force"},
       0,
       "",
       ""},
      {"no storage",
       [](MigrelCheckTest& t) { fs::remove_all(t.source_ / "common.bank"); },
       {},
       1,
       "holds no 5.x storage: common.bank is missing",
       "Opening Source Storage Folder: Failed to open the syslog storage folder."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases share one fixture object, and an earlier one may have redirected source_ or
    // destination_, so the tree and both paths are set afresh each time.
    fs::remove_all(work_);
    source_ = work_ / "legacy";
    destination_ = work_ / "storage";
    // Only the source folder is made; the destination is missing unless the case creates it. The
    // "no storage" case does not call fill, so its source is this empty folder and its remove_all
    // finds nothing to remove.
    fs::create_directories(source_);
    c.prepare(*this);
    // Must follow prepare, or the files the case itself makes would count as written by check.
    const auto before = snapshotTree(work_);
    const RunResult result = run(checkArgs(c.extra));
    EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr(c.out));
    EXPECT_THAT(result.err, HasSubstr(c.err));
    EXPECT_EQ(snapshotTree(work_), before);
  }
}

// A bank that is no regular file stops every command before anything is
// read (a FIFO would block it for ever); one without table Syslog (an empty
// file among them) is a problem each command names, and convert goes on
// with the other banks. check and convert say the same.
TEST_F(MigrelCheckTest, OddBankFilesAreNamedByEveryCommand) {
  struct Case {
    const char* name;
    // Makes the bank odd; the reason when this system cannot.
    std::function<std::string(const fs::path& bank)> make;
    int exitCode;  // convert and check
    const char* says;
  };
  const std::vector<Case> cases = {
      {"a FIFO",
       [](const fs::path& bank) {
         fs::remove(bank);
         return makeFifo(bank);
       },
       1, "info.bank: not a regular file but a FIFO"},
      {"a link to /dev/zero",
       [](const fs::path& bank) -> std::string {
         if (kWindows) return "Windows has no /dev/zero";
         fs::remove(bank);
         fs::create_symlink("/dev/zero", bank);
         return "";
       },
       1, "info.bank: not a regular file but a character device"},
      {"a folder",
       [](const fs::path& bank) {
         fs::remove(bank);
         fs::create_directory(bank);
         return std::string();
       },
       1, "info.bank: not a regular file but a folder"},
      {"an empty file",
       [](const fs::path& bank) {
         fs::resize_file(bank, 0);
         return std::string();
       },
       3,
       "info.bank: the bank has no table Syslog; the messages it may have held are not in the "
       "source storage and cannot be converted"},
      {"a database without table Syslog",
       [](const fs::path& bank) {
         migrel::legacy_test::RawDb(bank).Exec("DROP TABLE Syslog;");
         return std::string();
       },
       3, "info.bank: the bank has no table Syslog"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(work_);
    fs::create_directories(source_);
    fill(10);
    if (const std::string skip = c.make(source_ / "info.bank"); !skip.empty()) {
      // Not "skipped" on Windows, where these entries do not exist: ctest
      // would take the whole test for skipped.
      std::cout << (kWindows ? "Not on Windows: " : "[  SKIPPED ] ") << c.name << ": " << skip
                << "\n";
      continue;
    }
    const std::string refusal =
        "Opening Source Storage Folder: Failed to open the syslog storage folder.\n" +
        source_.string() + "/" + c.says;

    const RunResult check = run(checkArgs());
    EXPECT_EQ(check.exitCode, c.exitCode) << check.out << check.err;
    const RunResult info = run({"info", source_.string()});
    EXPECT_EQ(info.exitCode, 3) << info.out << info.err;
    const RunResult convert =
        run({"convert", "-s", source_.string(), "-d", destination_.string(), "--yes"});
    EXPECT_EQ(convert.exitCode, c.exitCode) << convert.out << convert.err;
    if (c.exitCode == 1) {
      EXPECT_THAT(check.err, HasSubstr(refusal));
      EXPECT_THAT(info.err, HasSubstr(source_.string() + "/" + c.says));
      EXPECT_THAT(convert.err, HasSubstr(refusal));
      EXPECT_FALSE(fs::exists(destination_));
    } else {
      EXPECT_THAT(check.out, HasSubstr(c.says));
      EXPECT_THAT(info.out, HasSubstr(c.says));
      // The conversion's own line names the bank with the system's separator.
      EXPECT_THAT(convert.out, HasSubstr(source_.string() + (kWindows ? "\\" : "/") + c.says));
      EXPECT_THAT(convert.out, HasSubstr("Messages converted:      8\n"));
    }
  }
}

// A bank that another program holds open without letting it be deleted (a
// viewer, a backup, a virus scanner: Windows' own) is still read whole by
// check, info and convert, and stays as it was.
TEST_F(MigrelCheckTest, ABankAnotherProgramHoldsOpenIsReadWhole) {
  if constexpr (!kWindows) GTEST_SKIP() << "POSIX has no sharing modes: nothing holds a file so";
  fill(10);
  const HeldOpenFile held(source_ / "info.bank");
  ASSERT_EQ(held.failure(), "");
  const auto before = snapshotTree(source_);
  const RunResult check = run(checkArgs({"--json"}));
  EXPECT_EQ(check.exitCode, 0) << check.err;
  EXPECT_EQ(nlohmann::json::parse(check.out)["messages"], 10);
  const RunResult info = run({"info", "--json", source_.string()});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  EXPECT_EQ(nlohmann::json::parse(info.out)["messages"], 10);
  const RunResult convert = run(convertArgs({"--yes"}));
  EXPECT_EQ(convert.exitCode, 0) << convert.out << convert.err;
  EXPECT_THAT(convert.out, HasSubstr("Messages converted:      10\n"));
  EXPECT_EQ(snapshotTree(source_), before);
}

// A source in WAL mode, with rows still in the banks' "-wal" files or not:
// check, info and convert read every message, and afterwards the source
// holds exactly the files it held, byte for byte. A read-only mount of it
// converts too.
TEST_F(MigrelCheckTest, AWalModeSourceIsReadWholeAndLeftAsItWas) {
  struct Case {
    const char* name;
    int logged;  // rows only in the "-wal" files
    bool keepShm;
  };
  const Case cases[] = {
      {"checkpointed, no -wal or -shm", 0, true},
      {"rows in -wal, with -shm", 5, true},
      {"rows in -wal, without -shm", 5, false},
  };
  bool mountable = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(work_);
    fs::create_directories(source_);
    fill(20);
    std::vector<migrel::legacy_test::Row> logged;
    for (int i = 0; i < c.logged; ++i) {
      logged.push_back({i % 5, kBase + 2 * 864000000000LL + i, 1, "logged"});
    }
    migrel::legacy_test::SwitchToWal(source_, logged, c.keepShm);
    // Read-only as a copy made for the conversion may be (where permissions
    // bite; the read-only mount below holds for root too).
    for (const auto& entry : fs::directory_iterator(source_)) {
      fs::permissions(entry.path(),
                      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
    }
    fs::permissions(source_,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const auto before = snapshotTree(source_);
    const std::int64_t messages = 20 + c.logged;

    const RunResult check = run(checkArgs({"--json"}));
    EXPECT_EQ(check.exitCode, 0) << check.err;
    EXPECT_EQ(nlohmann::json::parse(check.out)["messages"], messages);
    EXPECT_EQ(snapshotTree(source_), before);
    const RunResult info = run({"info", "--json", source_.string()});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(nlohmann::json::parse(info.out)["messages"], messages);
    EXPECT_EQ(snapshotTree(source_), before);
    const std::string converted = fmt::format("Messages converted:      {}\n", messages);
    const RunResult convert =
        run({"convert", "-s", source_.string(), "-d", destination_.string(), "--yes"});
    EXPECT_EQ(convert.exitCode, 0) << convert.err;
    EXPECT_THAT(convert.out, HasSubstr(converted));
    EXPECT_EQ(snapshotTree(source_), before);

    fs::remove_all(destination_);
    const std::optional<RunResult> readOnly = runMigrelOnReadOnlyMount(
        dir_.path(), source_,
        {"convert", "-s", source_.string(), "-d", destination_.string(), "--yes"});
    mountable = readOnly.has_value();
    if (readOnly) {
      EXPECT_EQ(readOnly->exitCode, 0) << readOnly->err;
      EXPECT_THAT(readOnly->out, HasSubstr(converted));
      // No lock keeps a writer out of a file on a read-only mount: said.
      EXPECT_THAT(readOnly->err,
                  HasSubstr("info.bank is read without the lock that keeps other processes from "
                            "writing it (Read-only file system)"));
    }
    EXPECT_EQ(snapshotTree(source_), before);
    // Writable again, so that the next case can remove it (Windows keeps a
    // read-only file from removal).
    fs::permissions(source_, fs::perms::owner_write, fs::perm_options::add);
    for (const auto& entry : fs::directory_iterator(source_)) {
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    }
  }
  // Windows has no read-only mount of a folder: the rest is the test there.
  if (!mountable && !kWindows) {
    GTEST_SKIP() << "no mount namespace here (unshare -rm fails): no read-only mount";
  }
}

// A source that its syslog server still writes, or that it left with an
// interrupted transaction, and a source path the system cannot take: check
// and convert refuse it with one text, naming the bank and the cause, and
// the source keeps every byte. The writer is this test's own process.
TEST_F(MigrelCheckTest, ASourceItsServerStillWritesIsRefusedAlikeByCheckAndConvert) {
  // Windows cannot say who holds a lock.
  const std::string pid =
      kWindows ? "unknown" : "process id " + std::to_string(migrel::currentProcessId());
  struct Case {
    const char* name;
    bool wal;
    // Takes what the case needs held (kept until the runs are over).
    std::function<std::unique_ptr<migrel::legacy_test::RawDb>(MigrelCheckTest&)> prepare;
    std::string cause;
  };
  const auto writer = [](const char* sql) {
    return [sql](MigrelCheckTest& t) {
      auto db = std::make_unique<migrel::legacy_test::RawDb>(t.source_ / "info.bank", false);
      // As the server keeps its banks (an empty journal stays beside them),
      // so that the bank is as it was once the writer rolls back.
      if (!t.wal_) db->Exec("PRAGMA journal_mode = TRUNCATE;");
      db->Exec(sql);
      return db;
    };
  };
  const std::vector<Case> cases = {
      {"a writer at work", false,
       writer("BEGIN IMMEDIATE; INSERT INTO Syslog (Tm, Src, Msg) VALUES (1, 1, 'late');"),
       "info.bank: it is being written by another process (" + pid + ")"},
      {"a writer committing", false, writer("BEGIN EXCLUSIVE;"),
       "info.bank: it is being written by another process (" + pid + ")"},
      {"a connection of a WAL-mode bank", true, writer("SELECT count(*) FROM Syslog;"),
       "info.bank: it is in use by another process (" + pid + ")"},
      {"an interrupted transaction", false,
       [](MigrelCheckTest& t) {
         // A transaction that spilled into the file, its journal copied
         // with it before it ended: a hot journal.
         const fs::path bank = t.source_ / "info.bank";
         {
           migrel::legacy_test::RawDb db(bank, false);
           db.Exec(
               "PRAGMA journal_mode = DELETE; PRAGMA cache_size = 1; BEGIN; UPDATE Syslog SET Msg "
               "= zeroblob(3000);");
           for (const char* suffix : {"", "-journal"}) {
             fs::copy_file(bank.string() + suffix, t.work_ / (std::string("copy") + suffix));
           }
         }
         for (const char* suffix : {"", "-journal"}) {
           fs::rename(t.work_ / (std::string("copy") + suffix), bank.string() + suffix);
         }
         return std::unique_ptr<migrel::legacy_test::RawDb>();
       },
       std::string("info.bank: ") + kInterruptedTransactionProblem},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(source_);
    fs::remove_all(destination_);
    fs::create_directories(source_);
    fill(400);
    wal_ = c.wal;
    if (c.wal) migrel::legacy_test::SwitchToWal(source_);
    // A look at the files would let go of this process's locks on them: the
    // source as it is with a holder is taken before it holds.
    auto before = migrel::legacy_test::SnapshotFiles(source_);
    auto holder = c.prepare(*this);
    if (!holder) before = migrel::legacy_test::SnapshotFiles(source_);
    const RunResult check = run(checkArgs());
    EXPECT_EQ(check.exitCode, 1) << check.out << check.err;
    EXPECT_THAT(check.out + check.err, HasSubstr(c.cause));
    const RunResult convert = run(convertArgs({"--yes"}));
    EXPECT_EQ(convert.exitCode, 1) << convert.out << convert.err;
    EXPECT_THAT(convert.err, HasSubstr(c.cause));
    EXPECT_FALSE(fs::exists(destination_));
    holder.reset();
    // Bytes only: the writer's rollback touches the times of its journal.
    EXPECT_TRUE(migrel::legacy_test::SnapshotFiles(source_) == before);
  }

  // A folder name longer than the system allows names that, not a folder
  // that does not exist. (POSIX says so, ENAMETOOLONG; Windows, and Wine,
  // answer such a name as one that is not found.)
  const std::string tooLong = (work_ / std::string(300, 'n')).string();
  for (const char* command : {"check", "convert"}) {
    if (kWindows) break;
    SCOPED_TRACE(command);
    const RunResult refused = run({command, "-s", tooLong, "-d", destination_.string()});
    EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
    EXPECT_THAT(
        refused.out + refused.err,
        HasSubstr("The source storage folder's path is too long for the system: " + tooLong));
    EXPECT_THAT(refused.out + refused.err, Not(HasSubstr("does not exist")));
  }
  // A path the system takes but SQLite does not (over 512 bytes): said.
  // (Windows' SQLite takes about 1,000 bytes of the extended-length form:
  // tests/windows converts into such a destination.)
  if constexpr (kWindows) return;
  fs::path deep = work_;
  for (int i = 0; i < 6; ++i) deep /= std::string(100, 'd');
  fs::create_directories(deep.parent_path());
  fs::rename(source_, deep);
  for (const char* command : {"check", "convert"}) {
    SCOPED_TRACE(command);
    const RunResult refused = run({command, "-s", deep.string(), "-d", destination_.string()});
    EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
    EXPECT_THAT(refused.out + refused.err,
                HasSubstr((deep / "common.bank").string() + ": its path is too long for SQLite"));
  }
}

TEST_F(MigrelCheckTest, MergeSameAddressConvertsEveryMessage) {
  // Sources 1 and 2 share an address; the messages alternate between them.
  fill(20, {Source(1, "192.0.2.1", "old-name"), Source(2, "192.0.2.1", "new-name")});
  RunResult refused = run(convertArgs());
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_THAT(refused.err, HasSubstr("Failed to create originator 192.0.2.1 / old-name"));
  EXPECT_THAT(refused.err, HasSubstr("--merge-same-address"));
  EXPECT_TRUE(fs::exists(destination_ / "storage.index"));  // as far as the start got

  // The refused run left files in the destination, so this run also shows that convert can be
  // repeated over such a remainder.
  const RunResult run2 = run(convertArgs({"--yes", "--merge-same-address"}));
  EXPECT_EQ(run2.exitCode, 0) << run2.err;
  EXPECT_THAT(run2.out, HasSubstr("1 syslog originators have been converted.\n"
                                  "Merged syslog sources with the address 192.0.2.1 into one "
                                  "originator \"new-name\": \"old-name\", \"new-name\".\n"));
  EXPECT_THAT(run2.out, HasSubstr("Messages converted:      20\n"));
  EXPECT_THAT(run2.out, HasSubstr("Check:                   passed"));

  const RunResult info = run({"info", "--json", destination_.string()});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  const nlohmann::json j = nlohmann::json::parse(info.out);
  // An ASSERT, because indexing a const JSON array past its end is undefined; the lines below read
  // element 0.
  ASSERT_EQ(j["originators"].size(), 1u);
  EXPECT_EQ(j["originators"][0]["name"], "new-name");
  // Ten messages from each of the two sources, all under the one originator.
  EXPECT_EQ(j["originators"][0]["messages"], 20);
}

// True when `text` holds a control character other than the line ends of
// our own output.
bool holdsRawControls(const std::string& text) {
  for (const char c : text) {
    // char may be signed. Without the cast, bytes from 0x80 up, as in UTF-8 text, would be
    // negative and count as below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    // Carriage return, tab and escape count as controls, and so does 0x7f (delete). A line feed
    // passes, so a raw one from a name goes unnoticed here; the tests catch it by looking for the
    // escaped \x0a.
    if ((byte < 0x20 && c != '\n') || byte == 0x7f) return true;
  }
  return false;
}

// Source names that carry terminal controls (clear screen, bell, a carriage
// return and a line of their own) are printed escaped by check, convert (its
// originator failure, merge line and --log file) and info; the index keeps
// the names as they were.
TEST_F(MigrelCheckTest, ControlCharactersOfSourceNamesArePrintedEscaped) {
  const std::string oldName = "old\x1b[2J\a";
  // Printed raw, this would start a new line that looks like the program's own output.
  const std::string newName = "new\r\nDestination check: FORGED";
  fill(20, {Source(1, "192.0.2.1", oldName), Source(2, "192.0.2.1", newName)});
  const fs::path log = work_ / "run.log";
  // Shared by the refused and the merged run, so both use the same log file and destination.
  const std::vector<std::string> convert = {
      "convert", "-s", source_.string(), "-d", destination_.string(), "--log", log.string()};

  // The doubled backslashes stand for one in the output: the escape byte has to appear as the four
  // characters \x1b and the bell as \x07.
  const RunResult check = run(checkArgs());
  EXPECT_THAT(check.out, HasSubstr("\"old\\x1b[2J\\x07\" (Id 1), \"new\\x0d\\x0aDestination "
                                   "check: FORGED\" (Id 2)"));
  const RunResult refused = run(convert);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_THAT(refused.err, HasSubstr("Failed to create originator 192.0.2.1 / old\\x1b[2J\\x07: "));
  std::vector<std::string> merged = convert;
  merged.insert(merged.end(), {"--yes", "--merge-same-address"});
  const RunResult converted = run(merged);
  EXPECT_EQ(converted.exitCode, 0) << converted.err;
  EXPECT_THAT(converted.out,
              HasSubstr("into one originator \"new\\x0d\\x0aDestination check: FORGED\": "
                        "\"old\\x1b[2J\\x07\", \"new\\x0d\\x0aDestination check: FORGED\".\n"));
  const RunResult info = run({"info", destination_.string()});
  EXPECT_THAT(info.out, HasSubstr("new\\x0d\\x0aDestination check: FORGED"));
  std::ifstream logFile(log);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string logged((std::istreambuf_iterator<char>(logFile)),
                           std::istreambuf_iterator<char>());
  EXPECT_THAT(logged, HasSubstr("new\\x0d\\x0aDestination check: FORGED"));
  // The first element spells out std::pair because the element type is deduced from it; the braced
  // ones then convert to that type.
  for (const auto& [what, text] : {std::pair{"check", check.out + check.err},
                                   {"refused", refused.out + refused.err},
                                   {"convert", converted.out + converted.err},
                                   {"info", info.out + info.err},
                                   {"log", logged}}) {
    EXPECT_FALSE(holdsRawControls(text)) << what << ":\n" << text;
  }

  const RunResult json = run({"info", "--json", destination_.string()});
  const nlohmann::json j = nlohmann::json::parse(json.out);
  ASSERT_EQ(j["originators"].size(), 1u);
  // Parsing undoes the JSON escapes, so equality with the raw name shows that the index holds the
  // original bytes, not the escaped form.
  EXPECT_EQ(j["originators"][0]["name"], newName);
}

TEST_F(MigrelCheckTest, InfoDescribesBothLayoutsWithoutTouchingThem) {
  fill(30);
  RunResult converted = run(convertArgs({"--hours-per-file", "12"}));
  ASSERT_EQ(converted.exitCode, 0) << converted.err;
  // A data file whose log holds rows but has no shared-memory file: reading
  // it would create one, so info reports it instead.
  const fs::path lonely = destination_ / "2024-03-15" / "2024-03-15-12.zrd";
  ASSERT_TRUE(fs::exists(lonely));
  fs::remove(fs::path(lonely.string() + "-shm"));
  std::ofstream(lonely.string() + "-wal", std::ios::app) << std::string(100, 'x');
  // A day folder whose data file could not be created counts as a day folder.
  fs::create_directory(destination_ / "2024-03-01");
  const auto before = snapshotTree(work_);

  RunResult info = run({"info", destination_.string()});
  EXPECT_EQ(info.exitCode, 3) << info.err;
  EXPECT_THAT(info.out, HasSubstr("Time zone:    UTC"));
  EXPECT_THAT(info.out,
              HasSubstr("Messages:     23 in 4 data files, 3 day folders (1 of them without data "
                        "files)\n"));
  EXPECT_THAT(info.out, HasSubstr("192.0.2.1"));
  EXPECT_THAT(info.out, HasSubstr("1 of 4 fail:"));
  EXPECT_THAT(info.out, HasSubstr("2024-03-15-12.zrd: cannot be opened"));

  info = run({"info", "--json", source_.string()});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  const nlohmann::json j = nlohmann::json::parse(info.out);
  EXPECT_EQ(j["format"], "5.x");
  EXPECT_EQ(j["messages"], 30);
  EXPECT_EQ(j["sources"], 2);
  EXPECT_EQ(snapshotTree(work_), before);

  info = run({"info", work_.string()});
  EXPECT_EQ(info.exitCode, 1);
  EXPECT_THAT(info.err, HasSubstr("holds no storage"));
  EXPECT_EQ(info.out, "");
}

}  // namespace
}  // namespace migrel::test
