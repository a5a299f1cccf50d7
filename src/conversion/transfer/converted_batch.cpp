#include "conversion/transfer/converted_batch.h"

namespace migrel {

void ConvertedBatch::clear() {
  readFailed = false;
  damage.clear();
  last = false;
  continued = false;
  records.clear();
  errors.clear();
  reportedSources.clear();
  end = EndOfRead();
  texts.clear();
  ownTexts.clear();
  nextStart = 0;
  batchOffset = 0;
  for (BankMark& mark : lastOfBank) mark = {};
}

void ConvertedBatch::addReported(std::uint8_t bank, std::int64_t time, std::int64_t source,
                                 NotConvertedReason reason, std::u16string line) {
  ConvertedRecord& record = records.emplace_back();
  record.outcome = RecordOutcome::Reported;
  record.reason = reason;
  record.time = time;
  record.bank = bank;
  // Taken before the push, the size is the index of the new line; errors and reportedSources grow
  // together, so it finds both.
  record.textOffset = errors.size();
  errors.push_back(std::move(line));
  reportedSources.push_back(source);
}

}  // namespace migrel
