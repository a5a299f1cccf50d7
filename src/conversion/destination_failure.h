// How failures of the destination's data files reach the user: one results
// line each, naming the file, and what the summary keeps of them.
#pragma once

#include <string>

#include "conversion/transfer_tally.h"
#include "writer/file_failure.h"

namespace migrel {

// The results line of `failure` (UTF-8, without a line end): the step, the
// file and the cause -- "the destination's disk is full" for a full disk,
// else SQLite's "Error {}: {}". A failed checkpoint also says that the file
// may keep some of its messages in its -wal file, which must stay beside it.
std::string fileFailureLine(const syslog::FileFailure& failure);

// Counts `failure`, reported as `line`, in `tally`: the number of failures,
// the first one's line, and the first file at which the disk was full.
void tallyFileFailure(const syslog::FileFailure& failure, const std::string& line,
                      TransferTally& tally);

}  // namespace migrel
