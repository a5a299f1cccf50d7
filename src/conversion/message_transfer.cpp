/*
 * Copies legacy messages batch by batch to the destination writer and tallies what was written,
 * lost or unreadable. run() reads from nextStart_, reports damage found by that read, then hands
 * each record to transfer(), which converts it, writes it and moves nextStart_ on. The last batch
 * is followed by counts of what the main read could not reach. Report calls return whether to go
 * on, and that answer travels up as each method's result. Members remember what was already
 * reported, so a failure is told once although the writer's lists and counts keep growing.
 */
#include "conversion/message_transfer.h"

#include <date/date.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <chrono>
#include <limits>
#include <string>

#include "conversion/destination_failure.h"
#include "conversion/transfer_report.h"
#include "conversion/wide_text.h"
#include "legacy/czr_storage.h"
#include "legacy/czr_storage_sqlite.h"
#include "model/pri_prefix.h"
#include "model/syslog_codes.h"
#include "model/time_scale.h"
#include "writer/storage_writer.h"

namespace migrel {

namespace {

// The range check keeps an unexpected bank number from indexing past the name table.
const char* bankFileName(std::uint8_t bank) {
  return bank < CZRStorage::kBankCount ? CZRStorageSQLITE::kBankNames[bank] : "a bank";
}

// A legacy time (ticks since 1601) as a UTC calendar time.
std::string legacyTimeText(std::int64_t ticks) {
  constexpr std::int64_t kTicksPerSecond = 10000000;
  constexpr std::int64_t kSeconds1601To1970 = 11644473600;
  std::int64_t seconds = ticks / kTicksPerSecond;
  // Division truncates toward zero, so tick -1 would give second 0. With the correction it gives
  // -1, shown as 1600-12-31 23:59:59.
  if (ticks % kTicksPerSecond < 0) --seconds;  // round toward the past
  const date::sys_seconds when{std::chrono::seconds(seconds - kSeconds1601To1970)};
  return date::format("%F %T UTC", when);
}

}  // namespace

std::uint8_t bankSeverity(std::uint8_t bank) {
  // errors, warnings, notices, info, debug
  constexpr std::uint8_t kSeverityOfBank[5] = {3, 4, 5, 6, 7};
  return bank < CZRStorage::kBankCount ? kSeverityOfBank[bank] : 7;
}

MessageTransfer::MessageTransfer(TransferReport& report, CZRStorage& source,
                                 syslog::StorageWriter& writer,
                                 const std::map<std::int32_t, std::int32_t>& originatorOf,
                                 std::uint8_t defaultFacility, TransferTally& tally)
    : report_(report),
      source_(source),
      writer_(writer),
      originatorOf_(originatorOf),
      defaultFacility_(defaultFacility),
      tally_(tally) {}

bool MessageTransfer::transfer(const LegacyMessage& record) {
  // A time the reference cannot carry would land in a wrong day folder; such
  // a row is reported and the read goes on past it.
  const std::int64_t legacyTime = record.time;
  const auto bank = static_cast<std::uint8_t>(LegacyBankOf(record.ref));
  // The next read still has to start past this row, or it would meet the row again. At the largest
  // 64-bit time, adding 1 would overflow, so the start stays there.
  if (!LegacyRefHoldsTime(legacyTime)) {
    nextStart_ =
        legacyTime < std::numeric_limits<std::int64_t>::max() ? legacyTime + 1 : legacyTime;
    return report_.reportError(fromUtf8(fmt::format(
        "{}: message at time {} ({}) not converted: its time lies beyond what a message "
        "reference can hold.",
        bankFileName(bank), legacyTime, legacyTimeText(legacyTime))));
  }

  const auto found = originatorOf_.find(record.source);
  if (found == originatorOf_.end()) {
    return report_.reportError(u"Unknown syslog originator in the source storage.");
  }

  // The batch read cuts texts at kMaxMessageBytes to bound its memory; a
  // record that long may have been cut, so it is read again alone and whole.
  const std::vector<std::uint8_t>* data = &record.data;
  // Declared outside the block below because `data` may point into its record until the text has
  // been copied into message_.
  LegacyMessageBatch whole;
  if (record.data.size() >= static_cast<std::size_t>(kMaxMessageBytes)) {
    // One reference was asked for, so any other number of records counts as a failed read.
    source_.GetMessages({record.ref}, 0, false, &whole);
    if (whole.size() != 1) {
      return report_.reportError(u"Failed to read messages from the source storage.");
    }
    data = &whole.front()->data;
  }

  // The fallback for a text without a prefix. By the syslog rule of facility * 8 + severity,
  // facility 1 and bank 0 give 11.
  std::uint8_t pri = syslog::makePri(defaultFacility_, bankSeverity(bank));
  const char* bytes = reinterpret_cast<const char*>(data->data());
  std::size_t size = data->size();
  // A prefix in the text wins over the fallback and is cut from the stored text: "<34>su failed"
  // is stored as "su failed" with facility 4 and severity 2.
  if (const syslog::PriPrefix prefix = syslog::parsePriPrefix(bytes, size); prefix.found) {
    pri = prefix.pri;
    bytes += prefix.length;
    size -= prefix.length;
  }

  message_.time = syslog::toStorageTime(legacyTime);
  message_.text.assign(bytes, size);
  message_.originator = found->second;
  message_.severity = syslog::priSeverity(pri);
  message_.facility = syslog::priFacility(pri);
  // Set before the write, so a record that fails to be written is not read again by the next
  // batch.
  nextStart_ = legacyTime + 1;

  // The result is kept rather than acted on at once, because abandoned messages must be reported
  // whether or not this write succeeded.
  const bool written = writer_.write(message_);
  if (written) {
    tally_.written.add(
        messageDigest(message_.severity, message_.facility, message_.originator, message_.text));
    // A bank number out of range is counted under the last bank, which keeps the index inside the
    // array.
    ++tally_.writtenPerBank[bank < CZRStorage::kBankCount ? bank : CZRStorage::kBankCount - 1];
    ++tally_.writtenPerSeverity[message_.severity];
  }
  // A commit that failed inside this write dropped messages written before it.
  if (!reportAbandoned()) return false;
  if (!written) return report_.reportError(u"Failed to write messages to the destination storage.");
  return true;
}

bool MessageTransfer::reportAbandoned() {
  // Which file failed and why, before what it cost.
  bool goOn = true;
  const std::vector<syslog::FileFailure>& failures = writer_.fileFailures();
  while (fileFailuresSeen_ < failures.size()) {
    // The position advances before the report, so a failure is not repeated even when the report
    // asks to stop.
    const syslog::FileFailure& failure = failures[fileFailuresSeen_++];
    const std::string line = fileFailureLine(failure);
    tallyFileFailure(failure, line, tally_);
    // The report stands left of && on purpose: with goOn first, one request to stop would silence
    // the remaining failures.
    goOn = report_.reportError(fromUtf8(line)) && goOn;
  }
  const std::uint64_t abandoned = writer_.abandonedMessages();
  if (abandoned == abandonedSeen_) return goOn;
  // The writer's count is a running total. With 200 seen before and 350 now, this line reports
  // 150.
  const std::uint64_t fresh = abandoned - abandonedSeen_;
  abandonedSeen_ = abandoned;
  tally_.abandoned += static_cast<std::int64_t>(fresh);
  return report_.reportError(fromUtf8(fmt::format(
             "{} syslog messages were lost: the destination storage failed to commit them.",
             fresh))) &&
         goOn;
}

bool MessageTransfer::reportDamage() {
  for (const LegacyReadDamage& damage : source_.TakeReadDamage()) {
    const auto bank = static_cast<std::uint8_t>(damage.bank);
    // The mask keeps the index within the eight entries of damagedBanks_.
    damagedBanks_[bank & 7] = true;
    // resumedAt is the first time readable again, so the unread stretch ends one tick earlier.
    const std::string after =
        damage.resumed
            ? fmt::format("{} ({})", legacyTimeText(damage.resumedAt - 1), damage.resumedAt - 1)
            : std::string("the end");
    if (!report_.reportError(fromUtf8(fmt::format(
            "{} is damaged: the messages from {} ({}) to {} could not be read: {}. The read "
            "goes on after them.",
            bankFileName(bank), legacyTimeText(damage.firstUnread), damage.firstUnread, after,
            sqlite3_errstr(damage.code))))) {
      return false;
    }
  }
  return true;
}

void MessageTransfer::countUnreadable() {
  for (std::uint8_t bank = 0; bank < CZRStorage::kBankCount; ++bank) {
    // Only damaged banks are compared; in the others a difference is not put down to unreadable
    // rows.
    if (!damagedBanks_[bank]) continue;
    // The bank's own counters know how many rows it holds.
    const std::int64_t held = source_.CountMessages(1u << bank);
    // With 1000 rows held, 900 read and 20 dated before 1601, 80 are unreadable. The rows before
    // 1601 must be counted first, or they would be counted as unreadable too.
    const std::int64_t missing = held - readPerBank_[bank] - beforeRangePerBank_[bank];
    // A negative count from the source is taken as no answer and adds nothing.
    if (held >= 0 && missing > 0) tally_.unreadable += missing;
  }
}

bool MessageTransfer::reportTimesBefore1601() {
  // Counting mode: times only, per bank.
  std::uint32_t count = std::numeric_limits<std::uint32_t>::max();
  std::int64_t to = -1;
  std::vector<std::int32_t> perBank(CZRStorage::kBankCount, 0);
  // Tick 0 is the start of 1601, so the range from the smallest value to -1 covers exactly the
  // earlier times. The count limit is the largest possible, and no batch is passed, so no records
  // are collected.
  source_.ReadMessages(&count, CZRStorage::kAllBanks, 0, false, {},
                       std::numeric_limits<std::int64_t>::min(), &to, nullptr, &perBank);
  for (std::uint8_t bank = 0; bank < CZRStorage::kBankCount; ++bank) {
    if (perBank[bank] <= 0) continue;
    // Counted before the report, so the tally holds this bank even if the report asks to stop.
    tally_.beforeRange += perBank[bank];
    beforeRangePerBank_[bank] = perBank[bank];
    if (!report_.reportError(fromUtf8(
            fmt::format("{}: {} messages not converted: their times lie before 1601-01-01, "
                        "where no message time can lie.",
                        bankFileName(bank), perBank[bank])))) {
      return false;
    }
  }
  return true;
}

void MessageTransfer::run() {
  LegacyMessageBatch batch;
  batch.reserve(kBatchSize + 5);
  bool stop = false;
  while (!stop) {
    // Count and end time are passed by pointer, so both are set afresh for each read.
    std::uint32_t count = kBatchSize;
    std::int64_t to = std::numeric_limits<std::int64_t>::max();
    const std::uint32_t status =
        source_.ReadMessages(&count, CZRStorage::kAllBanks, kMaxMessageBytes, false, {}, nextStart_,
                             &to, &batch, nullptr);
    if (status != 0 && !report_.reportError(u"Failed to read messages from the source storage.")) {
      break;
    }

    // Kept because the batch is emptied before its size decides whether it was the last.
    const std::size_t records = batch.size();
    bool goOn = reportDamage();
    for (std::unique_ptr<LegacyMessage>& record : batch) {
      // After a request to stop, the remaining records are only freed; they are neither counted as
      // read nor written.
      if (goOn) {
        ++messageCount_;
        ++readPerBank_[LegacyBankOf(record->ref)];
        // Relaxed order is enough for a progress figure, since no other data is published through
        // it.
        tally_.messagesRead.store(messageCount_, std::memory_order_relaxed);
        goOn = transfer(*record);
      }
      record.reset();  // each record goes as soon as it is done
    }
    batch.clear();

    report_.appendResults(
        fromUtf8(fmt::format("{} syslog messages have been converted.\r\n", messageCount_)));
    // A source with exactly 100000 messages takes a second, empty read to get here. The job state
    // is not asked on this path, so a cancel during the last batch still ends as finished.
    if (records < kBatchSize) {
      // The counting read can meet damage of its own, hence the second look before the unreadable
      // rows are computed.
      if (reportTimesBefore1601() && reportDamage()) countUnreadable();
      report_.appendResults(u"Finished.\r\n");
      report_.setFinished();
      break;
    }
    // The state is looked at only between full batches, so a cancel takes effect once the current
    // batch is done.
    switch (report_.state()) {
      case ConversionState::Running:
        break;
      case ConversionState::Canceled:
        report_.appendResults(u"Canceled.\r\n");
        stop = true;
        break;
      default:
        stop = true;
        break;
    }
  }

  // Every way out of the loop arrives here, so both storages are closed after a cancel or an error
  // as well.
  source_.Close();
  writer_.close();
  // Closing commits and checkpoints the last file; a failure there abandons
  // messages too, or leaves them in the file's -wal only.
  reportAbandoned();
}

}  // namespace migrel
