// The read-back check of a finished conversion, as both front ends report it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "conversion/check/destination_check.h"
#include "conversion/transfer/transfer_tally.h"

namespace migrel {

class ConversionJob;

// The problems of `check` plus any difference between what the data files of
// `storage` hold and what a run wrote according to `tally`: the number of
// messages always, the content checksum when no message was abandoned (the
// content of abandoned messages is not known). With `sourceMessages` of 0 or
// more (the source storage's own count), also a run that read a different
// number of messages. Empty when everything agrees.
std::vector<std::string> compareWithRun(const std::filesystem::path& storage,
                                        const DestinationCheck& check, const TransferTally& tally,
                                        std::int64_t sourceMessages = -1);

struct RunCheckOutcome {
  bool passed = false;
  // One line per problem, each naming the data file or the count concerned.
  std::vector<std::string> problems;
  // "passed: <n> messages in <m> data files read back, ..." or
  // "FAILED: <k> problem(s), see above".
  std::string line;
};

// Reads every data file of `destination` back and compares rows, content and
// counters with what `job` wrote. `job` must have been joined (its tally is
// read without a lock). Reads only; safe on any thread.
// `checked` as checkDestination takes it.
RunCheckOutcome checkFinishedRun(const std::filesystem::path& destination, const ConversionJob& job,
                                 const CheckProgress& checked = {});

// The same for a run that was canceled or stopped after too many errors: the
// source was not read to its end, so only what the run wrote is compared, not
// the number of messages the source holds. The line begins "of what was
// written before the cancel" (and says the storage is incomplete) or, after a stop on errors, says
// that the storage is incomplete because the run stopped.
RunCheckOutcome checkWrittenPart(const std::filesystem::path& destination, const ConversionJob& job,
                                 const CheckProgress& checked = {});

// checkFinishedRun for a job that finished, checkWrittenPart for any other.
RunCheckOutcome checkEndedRun(const std::filesystem::path& destination, const ConversionJob& job,
                              const CheckProgress& checked = {});

}  // namespace migrel
