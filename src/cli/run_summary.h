// The end-of-run summary of `migrel convert --summary` as one JSON document
// (its schema: docs/summary.schema.json).
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "cli/cli_options.h"

namespace migrel {

class ConversionJob;

struct RunOutcome {
  std::chrono::system_clock::time_point startedAt;
  std::chrono::duration<double> elapsed{};
  bool started = false;
  std::string startFailure;  // "<caption>: <message>" when the start failed
  // The read-back after the run (the summary's "check" object).
  bool verifyRan = false;
  bool verifyPassed = false;
  std::vector<std::string> verifyProblems;  // one per problem, each naming its file
  int exitCode = 0;
};

// Builds the summary of a run of `job` with `options`. Reads the destination's
// index and the Stats tables of its data files for the counts per originator
// and the files written; writes nothing.
nlohmann::json runSummary(const ConvertOptions& options, const ConversionJob& job,
                          const RunOutcome& outcome);

}  // namespace migrel
