// A 5.x source storage and a 6.2 destination in a temporary folder, a
// recording ConversionUi, and plain reads of what a conversion stored.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "conversion/job/conversion_job.h"
#include "legacy/legacy_fixture.h"
#include "support/temp_dir.h"

namespace migrel::test {

// The lines of a results text (each ends with CR LF), as UTF-8 and without
// their line ends; a last line without its end is left out.
std::vector<std::string> resultLines(const std::u16string& results);

// Legacy ticks of a UTC calendar time.
std::int64_t ticksAt(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// The results lines of a run whose every commit failed, sorted by kind.
struct CommitFailureLines {
  std::int64_t lost = 0;    // messages that the "N syslog messages were lost" lines count
  std::int64_t failed = 0;  // "Failed to write messages to the destination storage." lines
  int fileFailures = 0;     // "Failed to commit to the data file ..." lines
  // Messages that the "N messages were not converted: the destination
  // storage failed to commit them / write them" lines count, and for each
  // such line how many progress lines came before it.
  std::int64_t notCommitted = 0;
  std::int64_t notWritten = 0;
  std::vector<std::size_t> notConvertedAfter;
  // The count lines of the messages and the end line ("Finished."), in order.
  std::vector<std::string> progress;
  std::vector<std::string> others;  // every other line, in order
};
// Sorts the lines of `results` (see resultLines) into CommitFailureLines,
// each line into the first kind above that it is.
CommitFailureLines sortCommitFailureLines(const std::u16string& results);

// Answers the warning as told and records everything it is shown.
class RecordingUi : public migrel::ConversionUi {
 public:
  bool answer = true;
  std::vector<std::pair<std::u16string, std::u16string>> confirms;  // (caption, text)
  // Which of `confirms` asked about foreign entries (Cancel as default).
  std::vector<bool> foreign;
  std::vector<std::pair<std::u16string, std::u16string>> errors;  // (caption, text)

  bool confirm(const std::u16string& text, const std::u16string& caption) override;
  bool confirmForeignEntries(const std::u16string& text, const std::u16string& caption) override;
  void showError(const std::u16string& text, const std::u16string& caption) override;
  void showResults(const std::u16string& text) override;
  // The text the worker handed over at its end (waits for it).
  std::u16string finalResults();

 private:
  std::mutex mutex_;
  std::condition_variable given_;
  std::optional<std::u16string> final_;
};

// One row of a data file.
struct StoredRow {
  std::int64_t tm;
  int sev;
  int fac;
  int orig;
  std::string msg;
  std::filesystem::path file;
};

class ConversionTest : public ::testing::Test {
 protected:
  ConversionTest();

  migrel::ConversionRequest request(int hoursPerFile = 24, std::uint8_t facility = 16,
                                    const char* zone = "UTC") const;
  // Starts afresh: no destination, and a source storage that holds `sources`
  // (none: no Sources rows) and `rows` alone. The test fails when the rows
  // cannot be added.
  void freshSource(const std::vector<migrel::legacy_test::Row>& rows,
                   const std::vector<SyslogSource>& sources = {});
  // Adds to the source storage a row whose time no 6.2 storage can hold
  // (errors.bank, Tm 2^60) and two rows from before 1601 (debug.bank), all
  // of source 1; the storage must exist.
  void addRowsOutOfRange();
  // Runs a whole conversion with the job; false when the start failed.
  bool convert(migrel::ConversionJob& job, const migrel::ConversionRequest& request);
  // Every row of every data file of the destination, by Tm.
  std::vector<StoredRow> storedRows() const;
  // "ok" from PRAGMA integrity_check of every data file and the index.
  void expectIntegrity() const;

  TempDir dir_;
  std::filesystem::path source_;
  std::filesystem::path destination_;
  RecordingUi ui_;
};

// Text of the results lines for a count of messages.
std::u16string countLine(std::int64_t messages);
std::u16string originatorsLine(std::int64_t originators);

}  // namespace migrel::test
