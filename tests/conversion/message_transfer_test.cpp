// The two stages of the message transfer with batches of a few records, so
// that many batches pass while the reader works ahead of the writer (also
// under ThreadSanitizer, where full batches take minutes).
#include "conversion/transfer/message_transfer.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "conversion/transfer/batch_hand_over.h"
#include "conversion/transfer/batch_reader.h"
#include "conversion/transfer/transfer_report.h"
#include "conversion/verify/destination_verify.h"
#include "conversion/verify/early_read_back.h"
#include "conversion_fixture.h"
#include "legacy/czr_storage_sqlite.h"
#include "model/time_zone.h"
#include "support/sqlite_faults.h"
#include "text/utf8.h"
#include "writer/data_file_format.h"
#include "writer/storage_writer.h"

namespace migrel::test {
namespace {

using migrel::ConversionState;
using migrel::fromUtf8;
using migrel::legacy_test::Row;

constexpr std::uint32_t kBatch = 10;
const std::int64_t kStart = ticksAt(2024, 3, 20, 12);
constexpr std::int64_t kTicksPerDay = 864000000000;
constexpr char16_t kUnknown[] = u"Unknown syslog originator in the source storage.\r\n";

// Keeps the results text like the job, with an error limit of its own, and
// turns Canceled at a chosen error (the test's way to cancel at a known
// point of the read).
class ScriptedReport : public migrel::TransferReport {
 public:
  ScriptedReport(int limit, int cancelAtError) : limit_(limit), cancelAt_(cancelAtError) {}
  void appendResults(std::u16string_view text) override { text_ += text; }
  bool reportError(std::u16string_view line) override {
    text_ += line;
    text_ += u"\r\n";
    if (++errors_ == cancelAt_ && state_ == ConversionState::Running) {
      state_ = ConversionState::Canceled;
    }
    if (errors_ <= limit_) return true;
    state_ = ConversionState::StoppedOnErrors;
    return false;
  }
  ConversionState state() const override { return state_; }
  void setFinished() override { state_ = ConversionState::Finished; }

  const std::u16string& text() const { return text_; }

 private:
  const int limit_;
  const int cancelAt_;
  int errors_ = 0;
  ConversionState state_ = ConversionState::Running;
  std::u16string text_;
};

class MessageTransferTest : public ConversionTest {
 protected:
  // A source storage of `rows` alone and an empty destination folder.
  void store(const std::vector<Row>& rows) {
    ASSERT_NO_FATAL_FAILURE(freshSource(rows));
    std::filesystem::create_directories(destination_);
  }

  // One transfer (source 1 known as originator 1) with batches of kBatch
  // records, reading left files back early into `early` when given.
  void transfer(ScriptedReport& report, const char* zone = "UTC", int hoursPerFile = 24,
                migrel::EarlyReadBack* early = nullptr) {
    CZRStorageSQLITE legacy;
    legacy.folder = migrel::legacy_test::FolderText(source_);
    ASSERT_EQ(legacy.Open() & 0xFFFF, 0u);
    migrel::WriterSettings settings;
    settings.storageFolder = destination_;
    settings.hoursPerFile = hoursPerFile;
    settings.retentionDays = 7120;  // the job's: keeps the fixture's 2024 files
    migrel::StorageWriter writer;
    writer.open(settings, migrel::findTimeZone(zone));
    const std::map<std::int64_t, std::int32_t> originatorOf = {{1, 1}};
    tally_.emplace();
    migrel::MessageTransfer transfer(report, legacy, writer, originatorOf, 16, *tally_, kBatch,
                                     partBytes_);
    if (early != nullptr) transfer.readBackEarly(*early);
    transfer.run();
  }

  std::optional<migrel::TransferTally> tally_;  // of the last run
  // Text per hand-over in the next transfers (see kPartBudgets).
  std::size_t partBytes_ = migrel::kConversionPartBytes;
};

// Text budgets per hand-over: the batches of ten stay whole (one read each),
// stay whole but are read three records at a time (reads end inside a
// batch), and come in parts of one read each.
constexpr std::size_t kPartBudgets[] = {migrel::kConversionPartBytes,
                                        12 * migrel::BatchReader::kMaxMessageBytes, 1};

// `count` rows of source 1, one per second (one per day with `daily`), with
// source 99 (unknown) at the positions `unknown`.
std::vector<Row> rowsWith(int count, const std::set<int>& unknown, bool daily = false) {
  std::vector<Row> rows;
  for (int i = 0; i < count; ++i) {
    const std::int64_t step = daily ? kTicksPerDay : 10000000;
    rows.push_back({i % 5, kStart + i * step, unknown.count(i) ? 99 : 1, "m" + std::to_string(i)});
  }
  return rows;
}

std::u16string counted(int messages) {
  return countLine(messages);
}

// The line of the unknown records, which comes after the last count line.
std::u16string notConverted(int messages) {
  return fromUtf8(fmt::format(
      "{} messages were not converted: their source Id 99 is not in the Sources table.\r\n",
      messages));
}

// A cancel takes effect at the next record, in a full batch as in the last,
// whose count line then counts what was written; an error limit stops in the batch of its last
// error, the last one too, with only the line of what was not converted after that batch's count
// line (the job adds the last one). The reader has meanwhile read ahead; what it read is dropped.
TEST_F(MessageTransferTest, CancelAndErrorLimitWhileTheReaderIsAhead) {
  struct Case {
    const char* name;
    std::set<int> unknown;
    int limit;
    int cancelAtError;
    ConversionState end;
    std::u16string results;
    std::size_t stored;
  };
  const Case cases[] = {
      {"cancel in a full batch",
       {13},
       100,
       1,
       ConversionState::Canceled,
       counted(10) + kUnknown + counted(14) + notConverted(1) + u"Canceled.\r\n",
       13},
      {"cancel in the last batch",
       {32},
       100,
       1,
       ConversionState::Canceled,
       counted(10) + counted(20) + counted(30) + kUnknown + counted(33) + notConverted(1) +
           u"Canceled.\r\n",
       32},
      {"limit in a full batch",
       {12, 14, 16},
       2,
       0,
       ConversionState::StoppedOnErrors,
       counted(10) + kUnknown + kUnknown + kUnknown + counted(17) + notConverted(3),
       14},
      {"limit in the last batch",
       {31, 32, 33},
       2,
       0,
       ConversionState::StoppedOnErrors,
       counted(10) + counted(20) + counted(30) + kUnknown + kUnknown + kUnknown + counted(34) +
           notConverted(3),
       31},
  };
  for (const std::size_t partBytes : kPartBudgets) {
    partBytes_ = partBytes;
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{}, {} bytes per part", c.name, partBytes));
      ScriptedReport report(c.limit, c.cancelAtError);
      ASSERT_NO_FATAL_FAILURE(store(rowsWith(35, c.unknown)));
      ASSERT_NO_FATAL_FAILURE(transfer(report));
      EXPECT_EQ(report.state(), c.end);
      EXPECT_EQ(report.text(), c.results);
      EXPECT_EQ(storedRows().size(), c.stored);
    }
  }
}

// Writes that fail inside a run of records -- the destination's data file
// refuses m12, m14 and m16 -- are reported at their records, as a write per
// record reports them, and the cancel and the error limit they bring take
// effect at the same records: a cancel at the next record, the limit at the
// failure beyond it. The file's failure is named once, at the first.
TEST_F(MessageTransferTest, CancelAndErrorLimitAtWritesFailingInsideARun) {
  const std::string failed = "Failed to write messages to the destination storage.";
  const std::string fileLine = "<the data file's failure>";
  struct Case {
    const char* name;
    int limit;
    int cancelAtError;
    ConversionState end;
    std::vector<std::string> lines;  // the results, the file's failure as fileLine
    std::vector<std::string> stored;
  };
  const auto rowsBut = [](int count, std::set<int> refused) {
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) {
      if (refused.count(i) == 0) texts.push_back("m" + std::to_string(i));
    }
    return texts;
  };
  const auto notWritten = [](int count) {
    return fmt::format(
        "{} messages were not converted: the destination storage failed to write "
        "them",
        count);
  };
  const Case cases[] = {
      {"cancel at the first failed write",
       100,
       2,
       ConversionState::Canceled,
       {"10 syslog messages have been converted.", fileLine, failed,
        "13 syslog messages have been converted.", notWritten(1), "Canceled."},
       rowsBut(13, {12})},
      {"limit at the second failed write",
       2,
       0,
       ConversionState::StoppedOnErrors,
       {"10 syslog messages have been converted.", fileLine, failed, failed,
        "15 syslog messages have been converted.", notWritten(2)},
       rowsBut(15, {12, 14})},
      {"every failure reported",
       100,
       0,
       ConversionState::Finished,
       {"10 syslog messages have been converted.", fileLine, failed, failed, failed,
        "20 syslog messages have been converted.", "30 syslog messages have been converted.",
        "35 syslog messages have been converted.", notWritten(3), "Finished."},
       rowsBut(35, {12, 14, 16})},
  };
  for (const std::size_t partBytes : kPartBudgets) {
    partBytes_ = partBytes;
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{}, {} bytes per part", c.name, partBytes));
      ASSERT_NO_FATAL_FAILURE(store(rowsWith(35, {})));
      const std::filesystem::path day = destination_ / "2024-03-20";
      std::filesystem::create_directories(day);
      std::ofstream(day / "hpf") << "24";
      const std::filesystem::path file = day / "2024-03-20-00.zrd";
      {
        migrel::legacy_test::RawDb db(file, true);
        for (const char* sql : migrel::kDataFileSchema) db.Exec(sql);
        db.Exec(
            "CREATE TRIGGER refuse BEFORE INSERT ON Syslogs WHEN NEW.Msg IN "
            "('m12', 'm14', 'm16') BEGIN SELECT RAISE(ABORT, 'refused'); END;");
      }
      ScriptedReport report(c.limit, c.cancelAtError);
      ASSERT_NO_FATAL_FAILURE(transfer(report));
      EXPECT_EQ(report.state(), c.end);
      std::vector<std::string> lines = resultLines(report.text());
      for (std::string& line : lines) {
        if (line == "Failed to write to the data file " + migrel::toUtf8(file) +
                        ": Error 19: constraint failed.") {
          line = fileLine;
        }
        // The times of the messages not written, which the line names, are
        // not compared.
        if (line.rfind("messages were not converted: the destination storage failed to write") !=
            std::string::npos) {
          line = line.substr(0, line.find(" them") + 5);
        }
      }
      EXPECT_EQ(lines, c.lines);
      std::vector<std::string> stored;
      for (const StoredRow& row : storedRows()) stored.push_back(row.msg);
      EXPECT_EQ(stored, c.stored);
    }
  }
}

// Every commit fails while the reader keeps reading ahead: one data file per
// day, so each change of file commits and loses its messages. Each file's
// failure and each message is reported (lost or failed), the count lines keep
// their order, and nothing is stored.
TEST_F(MessageTransferTest, FailingCommitsWhileTheReaderIsAhead) {
  SqliteFaults faults;
  faults.failCommitsInserting("Syslogs");
  ScriptedReport report(1000, 0);
  ASSERT_NO_FATAL_FAILURE(store(rowsWith(45, {}, true)));
  ASSERT_NO_FATAL_FAILURE(transfer(report));
  EXPECT_EQ(report.state(), ConversionState::Finished);

  const CommitFailureLines lines = sortCommitFailureLines(report.text());
  EXPECT_THAT(lines.progress,
              ::testing::ElementsAre("10 syslog messages have been converted.",
                                     "20 syslog messages have been converted.",
                                     "30 syslog messages have been converted.",
                                     "40 syslog messages have been converted.",
                                     "45 syslog messages have been converted.", "Finished."));
  EXPECT_THAT(lines.others, ::testing::IsEmpty());
  EXPECT_EQ(lines.lost + lines.failed, 45);
  // Before the last line: the failed writes and the lost messages, each kind
  // once with its count.
  EXPECT_THAT(lines.notConvertedAfter, ::testing::Each(5u));
  EXPECT_EQ(lines.notCommitted, lines.lost);
  EXPECT_EQ(lines.notWritten, lines.failed);
  EXPECT_EQ(lines.fileFailures, 45);  // each day's file, named
  EXPECT_EQ(tally_->converted(), 0);
  EXPECT_TRUE(storedRows().empty());
}

// Reports of both stages keep the places a single thread gives them: a
// record's (unknown source, a time no reference holds) where the read passes
// it, a damaged stretch before the records of the read that met it, the rows
// before 1601 after the last count line. From row 150 on, every batch holds
// one row of an unknown source, so the damage line shows on which side of a
// batch's records it lies.
TEST_F(MessageTransferTest, ReportsKeepTheirPlacesWhileTheReaderIsAhead) {
  const auto unknownAt = [](int i) { return i == 13 || (i >= 150 && i % 10 == 5); };
  std::vector<Row> rows;
  for (int i = 0; i < 400; ++i) {
    rows.push_back({0, kStart + i * 10000000LL, unknownAt(i) ? 99 : 1,
                    fmt::format("row-{:04}-{}", i, std::string(90, 'x'))});
  }
  ASSERT_NO_FATAL_FAILURE(store(rows));
  addRowsOutOfRange();
  const std::string page =
      migrel::legacy_test::OverwritePageHolding(source_ / "errors.bank", "row-0200-");
  int lost = 0;
  int unknownLost = 0;
  for (const std::size_t at : migrel::legacy_test::MarkerOffsets(page, "row-")) {
    ++lost;
    unknownLost += unknownAt(std::stoi(page.substr(at + 4, 4))) ? 1 : 0;
  }
  ASSERT_GT(lost, 5);

  ScriptedReport report(1000, 0);
  ASSERT_NO_FATAL_FAILURE(transfer(report));
  EXPECT_EQ(report.state(), ConversionState::Finished);
  const std::string results = migrel::toUtf8(report.text());
  const std::vector<std::string> lines = resultLines(report.text());
  const std::string unknown = "Unknown syslog originator in the source storage.";
  const auto isCount = [](const std::string& line) {
    return line.find(" syslog messages have been converted.") != std::string::npos;
  };
  ASSERT_GE(lines.size(), 8u) << results;
  EXPECT_EQ(lines[0], "10 syslog messages have been converted.");
  EXPECT_EQ(lines[1], unknown);
  EXPECT_EQ(lines[2], "20 syslog messages have been converted.");
  // The damaged stretch: once, after a count line and before the records of
  // its batch.
  std::size_t damaged = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("errors.bank is damaged: its messages from ", 0) == 0) {
      EXPECT_EQ(damaged, 0u) << results;
      damaged = i;
    }
  }
  ASSERT_GT(damaged, 2u) << results;
  EXPECT_TRUE(isCount(lines[damaged - 1])) << results;
  EXPECT_EQ(lines[damaged + 1], unknown) << results;
  const int read = 401 - lost;
  const std::size_t n = lines.size();
  EXPECT_EQ(lines[n - 6].rfind("errors.bank: message at time 1152921504606846976 (", 0), 0u);
  EXPECT_EQ(lines[n - 5], fmt::format("{} syslog messages have been converted.", read));
  EXPECT_EQ(lines[n - 4].rfind("debug.bank: 2 messages not converted: their times lie before "
                               "1601-01-01",
                               0),
            0u);
  // What was read and not converted, each kind once with its count.
  EXPECT_EQ(lines[n - 2].rfind("1 messages were not converted: their times lie beyond what a "
                               "message reference can hold (at ",
                               0),
            0u);
  EXPECT_EQ(lines[n - 1], "Finished.");
  // In between only count lines and the unknown source of each batch.
  int unknownLines = 1;
  for (std::size_t i = 3; i + 6 < n; ++i) {
    if (i == damaged) continue;
    EXPECT_TRUE(isCount(lines[i]) || lines[i] == unknown) << lines[i];
    unknownLines += lines[i] == unknown ? 1 : 0;
  }
  EXPECT_EQ(unknownLines, 26 - unknownLost);
  EXPECT_EQ(lines[n - 3], fmt::format("{} messages were not converted: their source Id 99 is not "
                                      "in the Sources table.",
                                      unknownLines));
  EXPECT_EQ(tally_->unreadable, lost);
  EXPECT_EQ(tally_->beforeRange, 2);
  EXPECT_EQ(tally_->converted(), read - unknownLines - 1);
  EXPECT_EQ(storedRows().size(), static_cast<std::size_t>(read - unknownLines - 1));
}

// Where clocks go back across an hour boundary (Troll, 2023-10-29 01:00 UTC:
// 03:00 becomes 01:00) the writer comes back to files it has left and read
// back early. What was read of them before is forgotten: the check with the
// early reads is the check of the files as they end up.
TEST_F(MessageTransferTest, FilesTheWriterComesBackToAreReadAgain) {
  std::vector<Row> rows;
  const std::int64_t start = ticksAt(2023, 10, 28, 22);
  for (int i = 0; i < 60; ++i) {
    rows.push_back({i % 5, start + i * 3600000000LL, 1, "m" + std::to_string(i)});
  }
  ASSERT_NO_FATAL_FAILURE(store(rows));
  ScriptedReport report(1000, 0);
  migrel::EarlyReadBack early;
  ASSERT_NO_FATAL_FAILURE(transfer(report, "Antarctica/Troll", 1, &early));
  EXPECT_EQ(report.state(), ConversionState::Finished);

  const migrel::DestinationVerification plain = migrel::verifyDestination(destination_);
  const migrel::DestinationVerification withEarly =
      migrel::verifyDestination(destination_, &early.outcomes());
  EXPECT_EQ(plain.content.count, 60u);
  EXPECT_TRUE(plain.problems.empty());
  EXPECT_EQ(withEarly.content.count, plain.content.count);
  EXPECT_EQ(withEarly.content.sum, plain.content.sum);
  EXPECT_EQ(withEarly.problems, plain.problems);
  ASSERT_EQ(withEarly.files.size(), plain.files.size());
  std::map<std::filesystem::path, std::uint64_t> rowsOf;
  for (std::size_t i = 0; i < plain.files.size(); ++i) {
    EXPECT_EQ(withEarly.files[i].rows, plain.files[i].rows) << plain.files[i].file;
    rowsOf[plain.files[i].file] = plain.files[i].rows;
  }
  // No early read of a file the writer came back to outlived that return.
  for (const auto& [file, checked] : early.outcomes()) {
    EXPECT_EQ(checked.result.rows, rowsOf[file]) << file;
  }
  // The hour files of 01 and 02 local time hold messages of both passes.
  for (const char* hour : {"01", "02"}) {
    const auto file = destination_ / "2023-10-29" / ("2023-10-29-" + std::string(hour) + ".zrd");
    const auto checked = migrel::verifyDataFileEarly(file);
    ASSERT_TRUE(checked.has_value()) << file;
    EXPECT_EQ(checked->result.rows, 20u) << file;
  }
}

// Parts of a batch hold what one read of the whole batch hands out, in its
// order: where a time value is met in several banks (lower bank first inside
// a batch, but a read completes its last time value highest bank first) the
// keys, severities and files come out the same, and so does every report.
TEST_F(MessageTransferTest, BatchesReadInPiecesOrPartsKeepEveryRecordInPlace) {
  // Time values held by three, four, five, one and two banks in turn, 60
  // rows in all: the batches of ten end inside time values of five banks.
  std::vector<Row> rows;
  for (int group = 0, i = 0; i < 60; ++group) {
    for (int k = 0; k <= (group + 2) % 5; ++k, ++i) {
      rows.push_back({(group + k) % 5, kStart + group * 10000000LL, i % 17 == 4 ? 99 : 1,
                      fmt::format("m{}", i)});
    }
  }
  ASSERT_NO_FATAL_FAILURE(store(rows));
  std::optional<std::u16string> firstResults;
  std::vector<StoredRow> firstRows;
  for (const std::size_t partBytes : kPartBudgets) {
    SCOPED_TRACE(fmt::format("{} bytes per part", partBytes));
    partBytes_ = partBytes;
    std::filesystem::remove_all(destination_);
    std::filesystem::create_directories(destination_);
    ScriptedReport report(1000, 0);
    ASSERT_NO_FATAL_FAILURE(transfer(report));
    EXPECT_EQ(report.state(), ConversionState::Finished);
    const std::vector<StoredRow> stored = storedRows();
    if (!firstResults) {
      firstResults = report.text();
      firstRows = stored;
      ASSERT_EQ(stored.size(), 56u);  // four rows of an unknown source
      // The first batch ends inside the third time value (banks 2, 3, 4, 0,
      // 1 hold m7 to m11): its three lowest banks in order, then the two
      // rows that complete it, highest bank first, as the read hands them.
      std::vector<std::string> third;
      for (std::size_t i = 6; i < 11; ++i) third.push_back(stored[i].msg);
      EXPECT_THAT(third, ::testing::ElementsAre("m10", "m11", "m7", "m9", "m8"));
      continue;
    }
    EXPECT_EQ(report.text(), *firstResults);
    ASSERT_EQ(stored.size(), firstRows.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
      EXPECT_EQ(std::tie(stored[i].tm, stored[i].sev, stored[i].msg, stored[i].file),
                std::tie(firstRows[i].tm, firstRows[i].sev, firstRows[i].msg, firstRows[i].file))
          << "row " << i;
    }
  }
}

// A long message whose pages cannot all be read is reported as not read
// whole, never written shorter; the messages around it are written.
TEST_F(MessageTransferTest, ALongMessageOnDamagedPagesIsReportedNotCut) {
  ASSERT_NO_FATAL_FAILURE(store({{0, kStart, 1, "first"},
                                 {0, kStart + 10000000, 1, std::string(400000, 'x')},
                                 {0, kStart + 20000000, 1, "last"}}));
  // The long message's pages fill most of the bank; its rows lie at the start.
  const std::filesystem::path bank = source_ / "errors.bank";
  std::string bytes = readFileBytes(bank);
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2), bytes.end(), '\xA5');
  std::ofstream(bank, std::ios::binary | std::ios::trunc) << bytes;
  ScriptedReport report(1000, 0);
  ASSERT_NO_FATAL_FAILURE(transfer(report));
  EXPECT_EQ(report.state(), ConversionState::Finished);
  EXPECT_EQ(tally_->notConverted.notReadWhole.count, 1);
  EXPECT_NE(report.text().find(u"Failed to read messages from the source storage.\r\n"),
            std::u16string::npos);
  std::vector<std::string> written;
  for (const StoredRow& row : storedRows()) written.push_back(row.msg);
  EXPECT_THAT(written, ::testing::ElementsAre("first", "last"));
}

// The memory bound of long messages: a hand-over ends once its texts reach
// the budget, or before a text that finds no room beside the bytes in flight
// (twice the budget here), so it holds at most the budget plus one text, or a
// single longer text; the parts of a batch say that more follow, and only the
// final one ends the conversion. Texts past the batch read's limit are read
// again whole and count whole.
TEST_F(MessageTransferTest, LongTextsComeInPartsOfTheBudget) {
  constexpr std::size_t kText = 1000;
  constexpr std::size_t kBudget = 5000;  // reads of one record, parts of five
  constexpr std::size_t kLong = 2 * migrel::BatchReader::kMaxMessageBytes;
  std::vector<Row> rows;
  for (int i = 0; i < 28; ++i) {
    const std::size_t length = i == 12 || i == 13 ? kLong : kText;
    rows.push_back({i % 5, kStart + i * 10000000LL, 1,
                    fmt::format("{:04}", i) + std::string(length - 4, 'x')});
  }
  ASSERT_NO_FATAL_FAILURE(store(rows));
  CZRStorageSQLITE legacy;
  legacy.folder = migrel::legacy_test::FolderText(source_);
  ASSERT_EQ(legacy.Open() & 0xFFFF, 0u);
  const std::map<std::int64_t, std::int32_t> originatorOf = {{1, 1}};
  migrel::BatchReader reader(legacy, originatorOf, 16, 100, kBudget);
  migrel::BatchHandOver handOver(2 * kBudget);
  std::vector<std::size_t> partSizes;
  std::string texts;
  for (bool more = true; more;) {
    migrel::ConvertedBatch* part = handOver.takeFree();
    more = reader.read(*part, handOver);
    std::size_t bytes = 0;
    for (const migrel::ConvertedRecord& record : part->records) {
      bytes += record.textSize;
      texts += part->text(record);
    }
    EXPECT_TRUE(bytes <= kBudget + kText || part->records.size() == 1) << bytes;
    EXPECT_EQ(part->continued, more);  // one batch of 28 < 100: the last
    EXPECT_EQ(part->last, !more);
    partSizes.push_back(part->records.size());
    handOver.putFree(part);
  }
  // The two long texts travel alone; the part before them ends early.
  EXPECT_THAT(partSizes, ::testing::ElementsAre(5, 5, 2, 1, 1, 5, 5, 4));
  std::string expected;
  for (const Row& row : rows) expected += row.msg;
  EXPECT_EQ(texts, expected);
}

}  // namespace
}  // namespace migrel::test
