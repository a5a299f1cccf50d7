// `migrel check`: the dry run of a conversion.
#pragma once

#include <iosfwd>
#include <nlohmann/json_fwd.hpp>

#include "cli/cli_options.h"
#include "conversion/survey/conversion_preview.h"

namespace migrel {

// Reports what `convert` would do with `options` as tables on `out` (or one
// JSON document with `json`); a refusal to start also goes to `err` as
// convert words it. Writes nothing anywhere. Returns 0 when every message
// would be converted, kExitErrors when some would be left out or reported,
// kExitNotStarted when the conversion would not start, kExitOutputFailed
// (named on `err`) when `out` could not be written. A stop request (Ctrl+C,
// SIGTERM, SIGHUP) ends it after the step under way, printing nothing on
// `out`, with that request's exit code (stopExitCode).
int runCheck(const ConvertOptions& options, bool json, std::ostream& out, std::ostream& err);

// The exit code of a preview, as above.
int checkExitCode(const ConversionPreview& preview);

// The tables of a preview; with `destination` false, only what concerns the
// source (as `info` describes a 5.x storage).
void printPreview(const ConversionPreview& preview, bool destination, std::ostream& out);
nlohmann::json previewJson(const ConversionPreview& preview, bool destination);

}  // namespace migrel
