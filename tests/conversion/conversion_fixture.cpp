#include "conversion_fixture.h"

#include <date/date.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>

#include "model/time_zone.h"
#include "sqlite/sqlite_retry.h"
#include "text/utf8.h"

namespace migrel::test {

namespace fs = std::filesystem;

std::vector<std::string> resultLines(const std::u16string& results) {
  const std::string text = migrel::toUtf8(results);
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

std::int64_t ticksAt(int year, int month, int day, int hour, int minute, int second) {
  const auto days = date::sys_days(date::year(year) / month / day).time_since_epoch().count();
  // The LL keeps the product in 64 bits: from day 24856 (in 2038) on, days * 86400 no longer fits
  // in 32.
  const std::int64_t seconds = days * 86400LL + hour * 3600 + minute * 60 + second;
  // Shifts the epoch from 1970 to 1601 and scales to 100 ns ticks; 1970-01-01 00:00 gives
  // 116444736000000000.
  return (seconds + 11644473600LL) * 10000000LL;
}

namespace {

bool startsWith(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0;
}

}  // namespace

CommitFailureLines sortCommitFailureLines(const std::u16string& results) {
  CommitFailureLines sorted;
  for (const std::string& line : resultLines(results)) {
    if (line.find("were lost") != std::string::npos) {
      // stoll reads the leading digits and stops at the blank, so "2 syslog messages were lost"
      // adds 2; a matching line without a leading number would throw.
      sorted.lost += std::stoll(line);
    } else if (line == "Failed to write messages to the destination storage.") {
      ++sorted.failed;
    } else if (startsWith(line, "Failed to commit to the data file ")) {
      ++sorted.fileFailures;
    } else if (line.find(" messages were not converted: the destination storage failed to ") !=
               std::string::npos) {
      (line.find("failed to commit them") != std::string::npos ? sorted.notCommitted
                                                               : sorted.notWritten) +=
          std::stoll(line);
      // Records a position, not a count of messages: a line that follows three count lines stores
      // 3.
      sorted.notConvertedAfter.push_back(sorted.progress.size());
    } else if (line.find("messages have been converted") != std::string::npos ||
               line == "Finished.") {
      sorted.progress.push_back(line);
    } else {
      sorted.others.push_back(line);
    }
  }
  return sorted;
}

// Both confirm methods push to confirms and foreign together, so that foreign[i] describes
// confirms[i]; a test that clears one must clear the other. These lists have no lock, unlike
// final_.
bool RecordingUi::confirm(const std::u16string& text, const std::u16string& caption) {
  confirms.emplace_back(caption, text);
  foreign.push_back(false);
  return answer;
}

bool RecordingUi::confirmForeignEntries(const std::u16string& text, const std::u16string& caption) {
  confirms.emplace_back(caption, text);
  foreign.push_back(true);
  return answer;
}

void RecordingUi::showError(const std::u16string& text, const std::u16string& caption) {
  errors.emplace_back(caption, text);
}

void RecordingUi::showResults(const std::u16string& text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    final_ = text;
  }
  // Notified after the lock is released, so the woken waiter does not block on the mutex at once.
  given_.notify_all();
}

std::u16string RecordingUi::finalResults() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate covers a text handed over before this call, and an empty text still counts as
  // given. Without any showResults call this waits forever.
  given_.wait(lock, [this] { return final_.has_value(); });
  return *final_;
}

// Only the source folder is created; the destination stays absent, so a first run has nothing to
// empty.
ConversionTest::ConversionTest() : source_(dir_ / "legacy"), destination_(dir_ / "storage") {
  fs::create_directories(source_);
}

migrel::ConversionRequest ConversionTest::request(int hoursPerFile, std::uint8_t facility,
                                                  const char* zone) const {
  migrel::ConversionRequest r;
  r.sourceFolder = source_;
  r.destinationFolder = destination_;
  r.hoursPerFileItem = hoursPerFile;
  r.defaultFacility = facility;
  r.storageZone = migrel::findTimeZone(zone);
  return r;
}

void ConversionTest::freshSource(const std::vector<migrel::legacy_test::Row>& rows,
                                 const std::vector<SyslogSource>& sources) {
  fs::remove_all(source_);
  fs::remove_all(destination_);
  fs::create_directories(source_);
  if (!sources.empty()) migrel::legacy_test::SaveSources(source_, sources);
  // A failed ASSERT leaves only this function; callers need ASSERT_NO_FATAL_FAILURE to stop as
  // well.
  ASSERT_EQ(migrel::legacy_test::AddRows(source_, rows), 0u);
}

void ConversionTest::addRowsOutOfRange() {
  migrel::legacy_test::RawDb errors(source_ / "errors.bank", false);
  errors.Exec("INSERT INTO Syslog (Tm, Src, Msg) VALUES (1152921504606846976, 1, 'far')");
  migrel::legacy_test::RawDb debug(source_ / "debug.bank", false);
  debug.Exec("INSERT INTO Syslog (Tm, Src, Msg) VALUES (-5, 1, 'old'), (-10, 1, 'older')");
}

// True means only that the run started and has ended, even if it was canceled or stopped on
// errors; check the job's state for that.
bool ConversionTest::convert(migrel::ConversionJob& job, const migrel::ConversionRequest& r) {
  if (!job.start(r, ui_)) return false;
  job.join();
  return true;
}

namespace {

std::vector<fs::path> dataFiles(const fs::path& storage) {
  std::vector<fs::path> files;
  if (!fs::exists(storage)) return files;
  for (auto& entry : fs::recursive_directory_iterator(storage)) {
    // A "-wal" file beside a data file has the extension ".zrd-wal" and is passed over.
    if (entry.path().extension() == ".zrd") files.push_back(entry.path());
  }
  // Directory iteration has no defined order.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

std::vector<StoredRow> ConversionTest::storedRows() const {
  std::vector<StoredRow> rows;
  for (const fs::path& file : dataFiles(destination_)) {
    migrel::legacy_test::RawDb db(file, false);
    // The texts as stored, byte for byte (some are megabytes long).
    const migrel::SqliteStatement statement =
        migrel::prepareStatement(db.get(), "SELECT Tm, Sev, Fac, Orig, Msg FROM Syslogs");
    sqlite3_stmt* select = statement.get();
    while (sqlite3_step(select) == SQLITE_ROW) {
      StoredRow r;
      r.tm = sqlite3_column_int64(select, 0);
      r.sev = sqlite3_column_int(select, 1);
      r.fac = sqlite3_column_int(select, 2);
      r.orig = sqlite3_column_int(select, 3);
      const auto* text = static_cast<const char*>(sqlite3_column_blob(select, 4));
      if (text != nullptr)
        r.msg.assign(text, static_cast<std::size_t>(sqlite3_column_bytes(select, 4)));
      r.file = file;
      rows.push_back(std::move(r));
    }
  }
  std::sort(rows.begin(), rows.end(),
            [](const StoredRow& a, const StoredRow& b) { return a.tm < b.tm; });
  return rows;
}

void ConversionTest::expectIntegrity() const {
  std::vector<fs::path> files = dataFiles(destination_);
  files.push_back(destination_ / "storage.index");
  for (const fs::path& file : files) {
    migrel::legacy_test::RawDb db(file, false);
    // A damaged file returns its problems as rows instead of "ok", and the failure message then
    // shows them.
    EXPECT_EQ(db.Rows("PRAGMA integrity_check"), std::vector<std::string>{"ok"}) << file;
  }
}

// The wording has no singular: a count of 1 also gives "1 syslog messages".
std::u16string countLine(std::int64_t messages) {
  return migrel::fromUtf8(fmt::format("{} syslog messages have been converted.\r\n", messages));
}

std::u16string originatorsLine(std::int64_t originators) {
  return migrel::fromUtf8(
      fmt::format("{} syslog originators have been converted.\r\n", originators));
}

}  // namespace migrel::test
