#include "conversion/transfer/transfer_tally.h"

#include "sqlite/sqlite_error.h"
#include "text/utf8.h"

namespace migrel {

void TimeSpanTally::add(std::int64_t time) {
  if (count++ == 0 || time < first) first = time;
  // The line above already raised count, so 1 marks the first time; a lone negative time still
  // replaces the initial 0.
  if (count == 1 || time > last) last = time;
}

void tallyFileFailure(const migrel::FileFailure& failure, const std::string& line,
                      TransferTally& tally) {
  if (tally.fileFailures++ == 0) tally.firstFileFailure = line;
  if (migrel::isDiskFull(failure.code) && tally.diskFullFile.empty()) {
    tally.diskFullFile = migrel::toUtf8(failure.path);
  }
}

}  // namespace migrel
