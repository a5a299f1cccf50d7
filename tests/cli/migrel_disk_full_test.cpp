// migrel convert into a destination whose disk fills up: while the storage
// index is created, in the middle of the messages, and at the final
// checkpoint. The disk is a tmpfs of a chosen size, mounted in a user and
// mount namespace of the run's own. Whatever the point, the run must not
// crash or hang, must end with an exit code other than 0, must name the file
// and say that the disk is full, must count as converted only what is in the
// destination, and must leave every byte of the source as it was.
#include <date/tz.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "cli/cli_options.h"
#include "cli/convert_command.h"
#include "cli/migrel_fixture.h"
#include "cli/migrel_process.h"
#include "legacy/legacy_fixture.h"
#include "model/time_zone.h"
#include "support/fault_vfs.h"
#include "support/storage_evidence.h"
#include "support/temp_dir.h"

namespace migrel::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr std::int64_t kBase = 133548480000000000;  // 2024-03-14 00:00 UTC in ticks
constexpr std::int64_t kTicksPerDay = 864000000000;
// Messages per day. The last day is the largest, so that its checkpoint, at
// the very end, is the moment the run needs the most room.
constexpr int kPerDay[] = {300, 300, 900};
constexpr int kMessages = 1500;
const char* const kLastFile = "2024-03-16/2024-03-16-00.zrd";

// A hang is killed after this long and shows as exit 124.
constexpr const char* kRunLimit = "120";

class MigrelDiskFullTest : public MigrelStorageTest {
 public:
  MigrelDiskFullTest()
      : disk_(dir_ / "disk"), copy_(dir_ / "copy"), summary_(dir_ / "summary.json") {
    fs::create_directories(disk_);
    migrel::legacy_test::SaveSources(source_, {migrel::legacy_test::HostSource()});
    std::vector<migrel::legacy_test::Row> rows;
    for (int day = 0; day < 3; ++day) {
      for (int i = 0; i < kPerDay[day]; ++i) {
        rows.push_back({i % 5, kBase + day * kTicksPerDay + i * 10000000LL, 1,
                        "<13>message " + std::to_string(i) + " of a day that fills a disk"});
      }
    }
    EXPECT_EQ(migrel::legacy_test::AddRows(source_, rows), 0u);
    sourceBefore_ = migrel::legacy_test::SnapshotFiles(source_);
  }

  struct DiskRun {
    RunResult run;
    nlohmann::json summary;  // null when none was written
  };

  // Converts into `disk_/storage` on a tmpfs of `pages` pages. What the
  // destination held is copied to `copy_` before the file system goes away.
  // Exit 97: the tmpfs could not be mounted.
  DiskRun convertOnDisk(std::uint64_t pages) {
    fs::remove_all(copy_);
    fs::remove(summary_);
    const std::string script =
        "mount -t tmpfs -o size=\"$1\" tmpfs \"$2\" || exit 97\n"
        "\"$3\" convert -s \"$4\" -d \"$2/storage\" --yes --summary \"$5\"\n"
        "code=$?\n"
        "cp -a \"$2/storage\" \"$6\" 2>/dev/null\n"
        "exit $code\n";
    DiskRun disk;
    disk.run = runProgram(dir_.path(),
                          {"timeout", kRunLimit, "unshare", "-rm", "sh", "-c", script, "sh",
                           std::to_string(pages * systemPageSize()), disk_.string(), migrelBinary(),
                           source_.string(), summary_.string(), copy_.string()});
    if (fs::exists(summary_)) {
      disk.summary = nlohmann::json::parse(readFileBytes(summary_), nullptr, false);
    }
    return disk;
  }

  // The smallest disk, in pages, on which the conversion completes: the run
  // is deterministic, so it succeeds from that size on and fails below it.
  std::uint64_t smallestDisk(std::uint64_t fails, std::uint64_t completes) {
    while (completes - fails > 1) {
      const std::uint64_t middle = fails + (completes - fails) / 2;
      (convertOnDisk(middle).run.exitCode == 0 ? completes : fails) = middle;
    }
    return completes;
  }

  // What every run on a full disk must keep to; `file` is the path (or its
  // end) that the report must name.
  void expectSound(const DiskRun& disk, const std::string& file) {
    const RunResult& run = disk.run;
    const std::string all = run.out + run.err;
    EXPECT_TRUE(run.exitCode == 1 || run.exitCode == 3 || run.exitCode == 4) << all;
    EXPECT_THAT(all, HasSubstr(file));
    EXPECT_THAT(all, HasSubstr("the destination's disk is full"));
    EXPECT_EQ(migrel::legacy_test::SnapshotFiles(source_), sourceBefore_) << "the source changed";

    ASSERT_TRUE(disk.summary.is_object()) << all;
    EXPECT_EQ(disk.summary["exitCode"], run.exitCode);
    EXPECT_EQ(disk.summary["destinationFailures"]["diskFull"], true);
    EXPECT_THAT(disk.summary["destinationFailures"]["diskFullFile"].get<std::string>(),
                HasSubstr(file));
    const Found found = readStorage(copy_);
    const std::int64_t rows = found.rows;
    EXPECT_THAT(found.damaged, ::testing::IsEmpty());
    EXPECT_EQ(disk.summary["messages"]["converted"], rows) << "converted, but not stored\n" << all;
    if (run.exitCode != 1) {
      EXPECT_EQ(summaryNumber(run.out, "Messages converted:"), rows) << all;
    }
  }

  fs::path disk_;
  fs::path copy_;
  fs::path summary_;
  std::map<std::string, std::string> sourceBefore_;
};

TEST_F(MigrelDiskFullTest, FillsAtTheIndexMidRunAndAtTheFinalCheckpoint) {
  if (!canMakeMountNamespace()) {
    GTEST_SKIP() << "no mount namespace here (unshare -rm fails), so no small disk can be made";
  }
  // Room to spare: the run completes, and tells how large its files are.
  const std::uint64_t roomy = 64 * 1024 * 1024 / systemPageSize();
  const DiskRun clean = convertOnDisk(roomy);
  if (clean.run.exitCode == 97) GTEST_SKIP() << "no tmpfs can be mounted here: " << clean.run.err;
  ASSERT_EQ(clean.run.exitCode, 0) << clean.run.out << clean.run.err;
  ASSERT_EQ(summaryNumber(clean.run.out, "Messages converted:"), kMessages);
  std::uint64_t used = 0;
  for (const auto& entry : fs::recursive_directory_iterator(copy_)) {
    if (entry.is_regular_file())
      used += (entry.file_size() + systemPageSize() - 1) / systemPageSize();
  }
  const std::uint64_t indexPages = fs::file_size(copy_ / "storage.index") / systemPageSize();
  const std::uint64_t enough = smallestDisk(1, 2 * used + 64);
  const std::string storage = (disk_ / "storage").string();
  std::vector<fs::path> summaries;

  struct Case {
    const char* point;
    std::uint64_t pages;
  };
  const Case cases[] = {
      // The lock file's page, and half of what the index needs.
      {"index", 1 + indexPages / 2},
      {"mid-run", (indexPages + enough) / 2},
      // All but the last page the final checkpoint copies into its file.
      {"final checkpoint", enough - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.point) + ": " + std::to_string(c.pages) + " pages, " +
                 std::to_string(enough) + " complete the run");
    const DiskRun disk = convertOnDisk(c.pages);
    const RunResult& run = disk.run;
    const fs::path kept = dir_ / ("summary-" + std::to_string(summaries.size()) + ".json");
    if (fs::exists(summary_)) fs::copy_file(summary_, kept);
    summaries.push_back(kept);
    if (std::string(c.point) == "index") {
      EXPECT_EQ(run.exitCode, 1);
      expectSound(disk, storage + "/storage.index");
      EXPECT_THAT(run.err, HasSubstr("Failed to create the destination storage index: "));
      EXPECT_EQ(disk.summary["state"], "not-started");
    } else if (std::string(c.point) == "mid-run") {
      expectSound(disk, storage + "/2024-03-1");
      EXPECT_NE(run.exitCode, 1) << run.err;
      EXPECT_LT(summaryNumber(run.out, "Messages converted:"), kMessages) << run.out;
      EXPECT_THAT(run.out, HasSubstr("  Destination:             the disk is full (first at " +
                                     storage + "/2024-03-1"));
    } else {
      const std::string last = storage + "/" + kLastFile;
      EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
      expectSound(disk, last);
      EXPECT_THAT(
          run.out,
          HasSubstr("Failed to checkpoint the data file " + last +
                    ": the destination's disk is full. It may keep some of its messages in " +
                    last + "-wal, which must stay beside it.\nFinished.\n"));
      EXPECT_THAT(run.out, HasSubstr("  Destination:             the disk is full (first at " +
                                     last + ")\n"));
      EXPECT_EQ(summaryNumber(run.out, "Messages converted:"), kMessages);
      EXPECT_EQ(summaryNumber(run.out, "Not converted:"), 0);
    }
  }
  EXPECT_EQ(summarySchemaErrors(dir_.path(), summaries), "");
}

// The full disk at the final checkpoint without a small file system: the
// fault VFS makes the last write of the run -- the last page the checkpoint
// copies into the last data file -- find the disk full. This one runs
// everywhere, also where no namespace can be made.
TEST_F(MigrelDiskFullTest, AFullDiskAtTheFinalCheckpointIsSummarized) {
  migrel::ConvertOptions options;
  options.source = source_;
  options.destination = destination_;
  options.zone = migrel::findTimeZone("UTC");
  options.yes = true;
  options.summaryFile = summary_;
  const fs::path last = options.destination / fs::path(kLastFile).make_preferred();
  FaultVfs vfs;
  auto convert = [&](std::string& out) {
    std::istringstream in;
    std::ostringstream text;
    std::ostringstream err;
    const int code = migrel::runConvert(options, false, false, in, text, err);
    out = text.str() + err.str();
    return code;
  };

  // The writes in the last day's folder of a run with room to spare.
  vfs.arm(last.parent_path(), IoOperation::Write, 0, false);
  std::string out;
  ASSERT_EQ(convert(out), 0) << out;
  const std::uint64_t writes = vfs.count(IoOperation::Write);

  vfs.arm(last.parent_path(), IoOperation::Write, writes, true);
  vfs.failWritesAsFullDisk();
  const int code = convert(out);
  const std::uint64_t failed = vfs.failed();
  vfs.disarm();
  ASSERT_GE(failed, 1u);
  EXPECT_EQ(code, migrel::kExitErrors) << out;
  EXPECT_THAT(out,
              HasSubstr("Failed to checkpoint the data file " + last.string() +
                        ": the destination's disk is full. It may keep some of its messages in " +
                        last.string() + "-wal, which must stay beside it.\nFinished.\n"));
  EXPECT_THAT(out, HasSubstr("  Errors reported:         1\n"
                             "  Destination:             the disk is full (first at " +
                             last.string() + ")\n"));
  EXPECT_THAT(out, HasSubstr("  Messages converted:      1,500\n"));
  EXPECT_THAT(out, HasSubstr("  Check:                   passed"));
  EXPECT_EQ(migrel::legacy_test::SnapshotFiles(source_), sourceBefore_);

  EXPECT_EQ(summarySchemaErrors(dir_.path(), {summary_}), "");
  const nlohmann::json summary = nlohmann::json::parse(readFileBytes(summary_));
  EXPECT_EQ(summary["exitCode"], migrel::kExitErrors);
  EXPECT_EQ(summary["destinationFailures"],
            nlohmann::json({{"count", 1}, {"diskFull", true}, {"diskFullFile", last.string()}}));
  EXPECT_EQ(summary["messages"]["converted"], kMessages);
}

}  // namespace
}  // namespace migrel::test
