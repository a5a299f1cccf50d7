// How failures of the destination's data files reach the user: one results
// line each, naming the file.
#pragma once

#include <string>

#include "writer/file_failure.h"

namespace migrel {

// The results line of `failure` (UTF-8, without a line end): the step, the
// file and the cause -- the failure's own cause when it has one, "the
// destination's disk is full" for a full disk, else SQLite's "Error {}: {}".
// A failed checkpoint also says that the file may keep some of its messages
// in its -wal file, which must stay beside it.
std::string fileFailureLine(const migrel::FileFailure& failure);

}  // namespace migrel
