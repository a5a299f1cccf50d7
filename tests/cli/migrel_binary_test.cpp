// The migrel executable as scripts run it: exit codes, output streams, the
// declined run without a terminal, and Ctrl+C during the start (the stop
// signals during a run: migrel_stop_test).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "cli/migrel_fixture.h"
#include "cli/migrel_process.h"
#include "legacy/legacy_fixture.h"
#include "platform/lock_file.h"
#include "platform/process.h"
#include "support/odd_entries.h"
#include "support/temp_dir.h"

namespace migrel::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr std::int64_t kBase = 133550000000000000;  // 2024-03-14 in ticks

// The runs convert in the machine's zone, which is UTC here: the tests run
// with TZ=UTC.
class MigrelBinaryTest : public MigrelStorageTest {
 public:
  // A storage with source 1 and `count` messages of source `src`.
  void fill(int count, std::int32_t src = 1) {
    migrel::legacy_test::SaveSources(source_, {migrel::legacy_test::HostSource()});
    ASSERT_EQ(migrel::legacy_test::AddRows(
                  source_, migrel::legacy_test::RowsEveryMillisecond(count, kBase, src, "message")),
              0u);
  }
};

TEST_F(MigrelBinaryTest, CleanRunPrintsResultsAndAPassedCheck) {
  fill(20);
  const RunResult run = runMigrel(dir_.path(), convertArgs());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("1 syslog originators have been converted.\n"
                                 "20 syslog messages have been converted.\nFinished.\n"));
  EXPECT_THAT(run.out, HasSubstr("Messages converted:      20\n"));
  EXPECT_THAT(run.out, HasSubstr("Check:                   passed: 20 messages"));
  EXPECT_EQ(run.out.find('\r'), std::string::npos);
  EXPECT_THAT(run.err, Not(HasSubstr("\x1b[K")));  // no progress line without a terminal
}

TEST_F(MigrelBinaryTest, ExistingDestinationWithoutTerminalOrYesIsDeclined) {
  fill(5);
  // A previous 6.2 storage: its own entries need only --yes.
  fs::create_directories(destination_ / "2024-01-01");
  std::ofstream(destination_ / "2024-01-01" / "hpf") << "24";
  std::ofstream(destination_ / "2024-01-01" / "2024-01-01-00.zrd") << "x";
  std::ofstream(destination_ / "storage.index") << "x";
  RunResult run = runMigrel(dir_.path(), convertArgs());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.err, HasSubstr("Destination Storage Folder: WARNING: All files"));
  EXPECT_THAT(run.err, HasSubstr("4 entries (4 bytes) will be deleted."));
  EXPECT_THAT(run.err, HasSubstr("--yes"));
  EXPECT_TRUE(fs::exists(destination_ / "2024-01-01" / "hpf"));

  run = runMigrel(dir_.path(), convertArgs({"--yes"}));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(fs::exists(destination_ / "2024-01-01"));
}

// A folder that is not a storage (a home folder, say) is not emptied on
// --yes alone: the run names what it would delete and needs --force.
TEST_F(MigrelBinaryTest, ForeignEntriesAreDeletedOnlyWithForce) {
  fill(5);
  fs::create_directories(destination_ / ".ssh");
  std::ofstream(destination_ / ".ssh" / "id") << "key";
  std::ofstream(destination_ / ".bashrc") << "rc";
  fs::create_directories(destination_ / "2024-01-01");
  std::ofstream(destination_ / "2024-01-01" / "notes.txt") << "n";
  std::ofstream(destination_ / "storage.index") << "x";
  const auto before = migrel::legacy_test::SnapshotFiles(source_);

  RunResult run = runMigrel(dir_.path(), convertArgs({"--yes"}));
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_THAT(run.err, HasSubstr("holds 3 entries that are not part of a storage"));
  EXPECT_THAT(run.err, HasSubstr("\n  .ssh"));
  EXPECT_THAT(run.err, HasSubstr("\n  .bashrc"));
  EXPECT_THAT(run.err,
              HasSubstr("\n  " + fs::path("2024-01-01/notes.txt").make_preferred().string()));
  EXPECT_THAT(run.err, HasSubstr("--force"));
  EXPECT_EQ(readFileBytes(destination_ / ".ssh" / "id"), "key");
  EXPECT_TRUE(fs::exists(destination_ / ".bashrc"));
  EXPECT_FALSE(fs::exists(destination_ / ".migrel.lock"));

  run = runMigrel(dir_.path(), convertArgs({"--yes", "--force"}));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(fs::exists(destination_ / ".ssh"));
  EXPECT_FALSE(fs::exists(destination_ / ".migrel.lock"));
  EXPECT_EQ(migrel::legacy_test::SnapshotFiles(source_), before);
}

// One run at a time per destination: a second one fails at once and names
// the process that holds the destination.
TEST_F(MigrelBinaryTest, ALockedDestinationIsRefusedNamingTheHolder) {
  fill(5);
  fs::create_directories(destination_);
  std::ofstream(destination_ / "storage.index") << "x";
  // Held as a running conversion holds it, by this process for another.
  std::error_code error;
  migrel::LockFile held = migrel::LockFile::open(destination_ / ".migrel.lock", error);
  ASSERT_TRUE(held.isOpen()) << error.message();
  ASSERT_EQ(held.tryLock(error), migrel::LockFile::Lock::Taken) << error.message();
  ASSERT_FALSE(held.replaceContent("4242\n"));
  RunResult run = runMigrel(dir_.path(), convertArgs({"--yes"}));
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_THAT(run.err, HasSubstr("Another conversion into this folder is running (process 4242)."));
  EXPECT_EQ(readFileBytes(destination_ / "storage.index"), "x");
  held.close();

  // Once let go, the destination is free again.
  run = runMigrel(dir_.path(), convertArgs({"--yes"}));
  EXPECT_EQ(run.exitCode, 0) << run.err;
}

// The lock file takes the process id of its holder: an entry of its name that
// is not a regular file of its own would pass that on to another file (a
// hard link) or stop every run (a link, a folder, a pipe). It is refused,
// naming it; --force removes it (never what it links to) like any foreign
// entry and creates the lock file anew.
TEST_F(MigrelBinaryTest, ALockFileThatIsNoFileOfItsOwnIsRefusedOrReplacedWithForce) {
  fill(5);
  const fs::path lock = destination_ / ".migrel.lock";
  const fs::path precious = dir_ / "precious";
  for (const migrel::test::OddEntry& c : migrel::test::oddEntries()) {
    SCOPED_TRACE(c.name);
    fs::remove_all(destination_);
    fs::create_directories(destination_);
    std::ofstream(precious, std::ios::trunc) << "keep me";
    try {
      c.make(lock, precious);
    } catch (const fs::filesystem_error& e) {
      // Not "skipped": the other entries ran, and ctest would take the whole
      // test for skipped.
      std::cout << "Not run here: " << c.name << " (" << e.what() << ")\n";
      continue;
    }

    RunResult run = runMigrel(dir_.path(), convertArgs({"--yes"}));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr(lock.string() + ": not a regular file with a single link"));
    EXPECT_THAT(run.err, HasSubstr("--force"));
    EXPECT_EQ(readFileBytes(precious), "keep me");
    EXPECT_TRUE(fs::exists(fs::symlink_status(lock)));

    run = runMigrel(dir_.path(), convertArgs({"--yes", "--force"}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readFileBytes(precious), "keep me");
    EXPECT_FALSE(fs::exists(fs::symlink_status(lock)));
    EXPECT_TRUE(fs::exists(destination_ / "storage.index"));
  }
}

// A destination that the system resolves to the source folder -- the source
// bind-mounted there (Linux), a junction or a drive letter onto it (Windows)
// -- would be the source itself: refused, and the source keeps every byte.
TEST_F(MigrelBinaryTest, SourceMountedAtTheDestinationIsRefused) {
  fill(5);
  const auto before = migrel::legacy_test::SnapshotFiles(source_);
  RunResult run;
  std::string named = destination_.string() + ": is the source storage folder";
  if constexpr (kWindows) {
    const FolderAlias alias(destination_, source_);
    if (alias.path().empty()) {
      GTEST_SKIP() << "no other name of the source folder can be made here: " << alias.failure();
    }
    // A drive's root is refused as such: the folder beneath it lies inside
    // the source.
    const bool drive = alias.path() != destination_;
    const fs::path given = drive ? alias.path() / "inside" : alias.path();
    if (drive) named = given.string() + ": lies inside the source storage folder";
    run = runMigrel(dir_.path(),
                    {"convert", "-s", source_.string(), "-d", given.string(), "--yes", "--force"});
  } else {
    if (!canMakeMountNamespace()) {
      GTEST_SKIP() << "no mount namespace here (unshare -rm fails), so no bind mount can be made";
    }
    fs::create_directories(destination_);
    run = runProgram(
        dir_.path(),
        {"unshare", "-rm", "sh", "-c", "mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"", "sh",
         source_.string(), destination_.string(), migrelBinary(), "convert", "-s", source_.string(),
         "-d", destination_.string(), "--yes", "--force"});
    if (run.err.find("mount") != std::string::npos && run.exitCode != 1) {
      GTEST_SKIP() << "bind mount refused here: " << run.err;
    }
  }
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_THAT(run.err, HasSubstr("must not be the source storage folder"));
  EXPECT_THAT(run.err, HasSubstr(named));
  EXPECT_EQ(migrel::legacy_test::SnapshotFiles(source_), before);
}

TEST_F(MigrelBinaryTest, ExitCodesOfFailedStartsUsageAndErrors) {
  struct Case {
    std::function<void(MigrelBinaryTest&)> prepare;
    std::vector<std::string> extra;
    int exitCode;
    const char* errMentions;
  };
  std::vector<Case> cases = {
      {[](MigrelBinaryTest& t) { fs::remove_all(t.source_); },
       {},
       1,
       "Opening Source Storage Folder: Failed to open the syslog storage folder.\n"
       "The source storage folder does not exist: "},
      {[](MigrelBinaryTest& t) { t.fill(3); }, {"--hours-per-file", "5"}, 2, "5"},
      {[](MigrelBinaryTest& t) { t.fill(3); }, {"--time-zone", "Nowhere/City"}, 2, "Nowhere/City"},
      {[](MigrelBinaryTest& t) { t.fill(3); }, {"--hours-per-file", ""}, 2, "--hours-per-file"},
      {[](MigrelBinaryTest& t) { t.fill(3); }, {"--hours-per-file", "0x18"}, 2, "0x18"},
      {[](MigrelBinaryTest& t) { t.fill(3); }, {"--time-zone", ""}, 2, "--time-zone"},
      {[](MigrelBinaryTest& t) {
         t.fill(3);
         t.destination_ = t.source_ / "inside";
       },
       {},
       1,
       "Destination Storage Folder: The destination storage folder must not be"},
      {[](MigrelBinaryTest& t) { t.fill(3, 42); }, {}, 3, ""},  // messages of an unknown source
  };
  // Arguments reach a Windows program as UTF-16: no invalid byte can be given.
  if constexpr (!kWindows) {
    cases.push_back(
        {[](MigrelBinaryTest& t) { t.source_ = t.dir_ / "bad\xFF"; }, {}, 2, "valid UTF-8"});
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    fs::remove_all(source_);
    fs::remove_all(destination_);
    destination_ = dir_ / "storage";
    fs::create_directories(source_);
    cases[i].prepare(*this);
    const RunResult run = runMigrel(dir_.path(), convertArgs(cases[i].extra));
    EXPECT_EQ(run.exitCode, cases[i].exitCode) << run.err;
    EXPECT_THAT(run.err, HasSubstr(cases[i].errMentions));
    // A usage error touches nothing.
    if (run.exitCode == 2) {
      EXPECT_FALSE(fs::exists(destination_));
    }
  }
}

// A mistyped source folder is named, and not a folder is created for it,
// neither its missing parents nor the destination.
TEST_F(MigrelBinaryTest, AMistypedSourceIsNamedAndNothingIsCreated) {
  const fs::path typo = dir_ / "typo" / "var" / "lib" / "Storage";
  const RunResult run = runMigrel(
      dir_.path(), {"convert", "-s", typo.string(), "-d", destination_.string(), "--yes"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_THAT(run.err, HasSubstr("Opening Source Storage Folder: Failed to open the syslog "
                                 "storage folder.\nThe source storage folder does not exist: " +
                                 typo.string() + "\n"));
  EXPECT_FALSE(fs::exists(dir_ / "typo"));
  EXPECT_FALSE(fs::exists(destination_));
}

// More than 1000 errors stop the run wherever they come, in a full batch as
// in the last, short one: the results say so and how much was not read, the
// exit code is 4, and what was written is checked as the incomplete storage
// it is.
TEST_F(MigrelBinaryTest, TooManyErrorsExitWithFour) {
  struct Case {
    int known;    // messages of source 1 first
    int unknown;  // then messages of the unknown source 42
    std::string ending;
    const char* written;
  };
  const Case cases[] = {
      {0, 100000,
       "1001 syslog messages have been converted.\n"
       "1001 messages were not converted: their source Id 42 is not in the Sources table.\n"
       "Stopped after more than 1000 errors: 98999 messages of the source storage were not read.\n",
       "passed: 0 messages"},
      {1000, 1100,
       "2001 syslog messages have been converted.\n"
       "1001 messages were not converted: their source Id 42 is not in the Sources table.\n"
       "Stopped after more than 1000 errors: 99 messages of the source storage were not read.\n",
       "passed: 1,000 messages"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unknown);
    fs::remove_all(source_);
    fs::create_directories(source_);
    migrel::legacy_test::SaveSources(source_, {migrel::legacy_test::HostSource()});
    std::vector<migrel::legacy_test::Row> rows;
    const std::int64_t base = 133550000000000000;  // 2024-03-14
    for (int i = 0; i < c.known + c.unknown; ++i) {
      rows.push_back({i % 5, base + i * 10000LL, i < c.known ? 1 : 42, "message"});
    }
    ASSERT_EQ(migrel::legacy_test::AddRows(source_, rows), 0u);
    const RunResult run = runMigrel(dir_.path(), convertArgs({"--yes"}));
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_THAT(run.out, HasSubstr(c.ending + "\nSummary\n"));
    EXPECT_THAT(run.out, Not(HasSubstr("Finished.")));
    EXPECT_THAT(run.out, HasSubstr(std::string("Check:                   incomplete: the run "
                                               "stopped after more than 1,000 errors, before the "
                                               "end of the source; what was written ") +
                                   c.written));
    EXPECT_THAT(run.err, Not(HasSubstr("Destination check: ")));
  }
}

// The zone the storage is laid out in is named in the summary; a TZ that
// names no zone is not passed over in silence, and "localtime" becomes the
// zone's own name in the index.
TEST_F(MigrelBinaryTest, TheStorageZoneIsNamedAndAnUnusableTzWarned) {
  if constexpr (kWindows) {
    GTEST_SKIP() << "Windows gives the machine's zone through its zone setting, not TZ";
  }
  fill(5);
  struct Case {
    const char* tz;
    std::vector<std::string> extra;
    bool warned;
  };
  const Case cases[] = {
      {"TZ=Europe/Berln", {}, true},
      {"TZ=CET-1CEST", {}, true},
      {"TZ=Europe/Berlin", {}, false},
      {"TZ=Europe/Berln", {"--time-zone", "Asia/Tokyo"}, false},
      {"TZ=UTC", {"--time-zone", "localtime"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    std::vector<std::string> argv = convertArgs(c.extra);
    argv.insert(argv.begin(), migrelBinary());
    argv.push_back("--yes");
    const RunResult run = runProgram(dir_.path(), argv, {c.tz});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::size_t at = run.out.find("Storage time zone:       ");
    ASSERT_NE(at, std::string::npos) << run.out;
    const std::string zone = run.out.substr(at + 25, run.out.find('\n', at) - at - 25);
    EXPECT_NE(zone, "localtime");
    const RunResult info = runMigrel(dir_.path(), {"info", destination_.string()});
    EXPECT_THAT(info.out, HasSubstr("Time zone:    " + zone + "\n"));
    const std::string value = std::string(c.tz).substr(3);
    if (c.warned) {
      EXPECT_THAT(run.err, HasSubstr("Warning: TZ=\"" + value +
                                     "\" names no zone of the time-zone database; the storage "
                                     "time zone is the operating system's zone, " +
                                     zone + "."));
    } else {
      EXPECT_THAT(run.err, Not(HasSubstr("Warning: TZ=")));
    }
    if (c.extra.empty() && !c.warned) {
      EXPECT_EQ(zone, value);
    } else if (!c.extra.empty() && c.extra[1] != "localtime") {
      EXPECT_EQ(zone, c.extra[1]);
    }
  }
}

// A bank with an unreadable page: every readable row arrives, the stretch is
// named, what is missing is counted, and the run exits with 3.
TEST_F(MigrelBinaryTest, DamagedBankIsReadAroundAndExitsWithThree) {
  migrel::legacy_test::SaveSources(source_, {migrel::legacy_test::Source(1, "192.0.2.1", "")});
  std::vector<migrel::legacy_test::Row> rows;
  for (int i = 0; i < 3000; ++i) {
    rows.push_back({0, kBase + i * 10000LL, 1,
                    "row-" + std::to_string(10000 + i) + "-" + std::string(90, 'x')});
  }
  ASSERT_EQ(migrel::legacy_test::AddRows(source_, rows), 0u);
  const std::string page =
      migrel::legacy_test::OverwritePageHolding(source_ / "errors.bank", "row-11500-");
  const int lost = migrel::legacy_test::CountMarkers(page, "row-");
  const auto before = migrel::legacy_test::SnapshotFiles(source_);
  const RunResult run = runMigrel(dir_.path(), convertArgs());
  EXPECT_EQ(run.exitCode, 3) << run.err;
  EXPECT_THAT(run.out, HasSubstr("errors.bank is damaged: its messages from "));
  const int converted = 3000 - lost;  // 2,xxx with the thousands separator
  std::string digits = std::to_string(converted % 1000);
  digits.insert(0, 3 - digits.size(), '0');
  EXPECT_THAT(run.out, HasSubstr("Messages converted:      " + std::to_string(converted / 1000) +
                                 "," + digits + "\n"));
  EXPECT_THAT(run.out, HasSubstr("Unreadable in the source: " + std::to_string(lost) + "\n"));
  EXPECT_THAT(run.out, HasSubstr("Check:                   passed"));
  EXPECT_EQ(migrel::legacy_test::SnapshotFiles(source_), before);
}

// A start that fails says which file failed and why, beneath the fixed line,
// and leaves the source as it was.
TEST_F(MigrelBinaryTest, StartFailuresNameTheFileAndCause) {
  struct Case {
    std::function<void(MigrelBinaryTest&)> damage;
    std::string cause;  // after the source folder or the destination
  };
  const std::vector<Case> cases = {
      {[](MigrelBinaryTest& t) { fs::resize_file(t.source_ / "info.bank", 1000); }, "/info.bank: "},
      {[](MigrelBinaryTest& t) {
         std::ofstream(t.source_ / "debug.bank", std::ios::trunc) << "plain text, no database\n";
       },
       "/debug.bank: file is not a database"},
      {[](MigrelBinaryTest& t) { fs::remove(t.source_ / "common.bank"); },
       " holds no 5.x storage: common.bank is missing"},
      {[](MigrelBinaryTest& t) { fs::remove(t.source_ / "warnings.bank"); },
       "/warnings.bank: unable to open database file"},
      {[](MigrelBinaryTest& t) {
         fs::remove_all(t.destination_);
         std::ofstream(t.destination_) << "a file";
       },
       ": a file of that name exists; it is not a folder."},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    fs::remove_all(source_);
    fs::remove_all(destination_);
    fs::create_directories(source_);
    fill(3);
    cases[i].damage(*this);
    const auto before = migrel::legacy_test::SnapshotFiles(source_);
    const RunResult run = runMigrel(dir_.path(), convertArgs({"--yes"}));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr(i < 4 ? "Failed to open the syslog storage folder.\n" +
                                               source_.string() + cases[i].cause
                                         : "Failed to create the destination storage folder.\n" +
                                               destination_.string() + cases[i].cause));
    EXPECT_EQ(migrel::legacy_test::SnapshotFiles(source_), before);
  }
  // A destination that cannot be made: the folder above it is the file.
  const fs::path beneath = destination_ / "storage";
  const RunResult made =
      runMigrel(dir_.path(), {"convert", "-s", source_.string(), "-d", beneath.string(), "--yes"});
  EXPECT_EQ(made.exitCode, 1) << made.err;
  // In the system's words: POSIX's "Not a directory"; Windows (and Wine)
  // word it as a name that exists.
  EXPECT_THAT(made.err, HasSubstr("Failed to create the destination storage folder.\n" +
                                  beneath.string() + (kWindows ? ": " : ": Not a directory")));
  fs::remove(destination_);

  // A bank that another process (this one) holds exclusively: it writes it.
  migrel::legacy_test::RawDb holder(source_ / "errors.bank", false);
  holder.Exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;");
  const RunResult run = runMigrel(dir_.path(), convertArgs());
  EXPECT_EQ(run.exitCode, 1) << run.err;
  // Windows cannot say who holds a lock.
  EXPECT_THAT(run.err,
              HasSubstr("errors.bank: it is being written by another process (" +
                        (kWindows ? std::string("unknown")
                                  : "process id " + std::to_string(migrel::currentProcessId())) +
                        ")"));
  holder.Exec("COMMIT;");
}

// Ctrl+C while the index is made and the originators are planned and added:
// the start finishes the step under way, stops with 130 and says what the
// destination holds; the index has no hot journal and the source keeps every
// byte. So many sources that reading and adding them takes a good part of a
// second: the signal, sent once the index file exists, lands in the start.
TEST_F(MigrelBinaryTest, CtrlCDuringTheStartStopsBetweenSteps) {
  constexpr int kSources = 40000;
  ASSERT_EQ(migrel::legacy_test::AddRows(source_, {{0, kBase, 1, "m"}}), 0u);
  {
    migrel::legacy_test::RawDb common(source_ / "common.bank", false);
    common.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                std::to_string(kSources) +
                ") INSERT INTO Sources (Id, IpHi, IpLo, IpStr, Name) SELECT i, 0, i, '10.' || "
                "(i / 65536) || '.' || (i / 256 % 256) || '.' || (i % 256), 'host' || i FROM n;");
  }
  const auto before = migrel::legacy_test::SnapshotFiles(source_);
  const fs::path index = destination_ / "storage.index";
  std::string unsent;
  const RunResult run =
      runMigrel(dir_.path(), convertArgs(), [&](const RunningChild& child, const fs::path&) {
        for (int i = 0; i < 3000 && !fs::exists(index); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        unsent = child.sendOrKill(Stop::CtrlC);
      });
  if (!unsent.empty()) GTEST_SKIP() << "Ctrl+C cannot be sent here: " << unsent;
  EXPECT_EQ(run.exitCode, 130) << run.err;
  EXPECT_THAT(run.err, HasSubstr("Canceled before any message was converted; the destination "
                                 "holds "));
  EXPECT_THAT(run.out, Not(HasSubstr("syslog messages have been converted")));
  const fs::path journal = destination_ / "storage.index-journal";
  EXPECT_TRUE(!fs::exists(journal) || fs::file_size(journal) == 0);
  {
    migrel::legacy_test::RawDb db(index, false);
    EXPECT_EQ(db.Rows("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  }
  EXPECT_EQ(migrel::legacy_test::SnapshotFiles(source_), before);
}

TEST_F(MigrelBinaryTest, HelpAndVersion) {
  RunResult run = runMigrel(dir_.path(), {"--version"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(run.out, HasSubstr("migrel "));
  run = runMigrel(dir_.path(), {"convert", "--help"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(run.out, HasSubstr("--no-verify"));
  run = runMigrel(dir_.path(), {});
  EXPECT_EQ(run.exitCode, 2);
}

}  // namespace
}  // namespace migrel::test
