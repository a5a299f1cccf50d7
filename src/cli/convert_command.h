// `migrel convert`: one conversion run headless, with progress, check and summary.
#pragma once

#include <iosfwd>

#include "cli/cli_options.h"
#include "platform/file_system.h"

namespace migrel {

// Runs the conversion described by `options`. The results text and the summary
// go to `out`; failures of the start, the progress line (only when
// `progress` is true) and problems found by the check go to `err`. Answers the
// destination warning from `in` when `interactive`. The first SIGINT cancels
// after the current batch. Returns the process exit code (see ExitCode). The
// job creates and removes its folders and files through `fileSystem`.
int runConvert(const ConvertOptions& options, bool interactive, bool progress, std::istream& in,
               std::ostream& out, std::ostream& err,
               migrel::FileSystem& fileSystem = migrel::FileSystem::standard());

}  // namespace migrel
