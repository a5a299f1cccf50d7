// `migrel convert`: one conversion run headless, with progress, check and summary.
#pragma once

#include <iosfwd>

#include "cli/cli_options.h"
#include "platform/file_system.h"

namespace migrel {

// Runs the conversion described by `options`. The results text and the summary
// go to `out`; failures of the start, the progress line (only when
// `progress` is true) and problems found by the check go to `err`. Answers the
// destination warning from `in` when `interactive`. The first stop request
// (Ctrl+C, SIGTERM, SIGHUP) cancels at the next record: the run ends with
// its summary and the exit code of that request (stopExitCode). A write to
// `out` that fails is named on `err` and the conversion goes on, ending with
// kExitErrors at best; so does a failed summary or log file. Returns the
// process exit code (see ExitCode). The job creates and removes its folders
// and files through `fileSystem`.
int runConvert(const ConvertOptions& options, bool interactive, bool progress, std::istream& in,
               std::ostream& out, std::ostream& err,
               migrel::FileSystem& fileSystem = migrel::FileSystem::standard());

}  // namespace migrel
