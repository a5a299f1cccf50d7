// What a conversion run leaves behind besides the storage: the log file of
// --log and the JSON summary of --summary.
#pragma once

#include <spdlog/logger.h>

#include <fstream>
#include <iosfwd>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "cli/cli_options.h"

namespace migrel {

class RunRecord {
 public:
  // Takes the log file off the default logger again.
  ~RunRecord();

  // Opens the log file of `options` for appending (and adds it to the
  // default logger, so every log line reaches it) and creates the summary
  // file. False, with `error` naming the file and the reason, when one of
  // them cannot be opened; nothing was converted then.
  bool open(const ConvertOptions& options, std::string& error);

  // Appends one results or summary line to the log file (no effect without one).
  void line(std::string_view text);

  // Writes `summary` as one JSON document to the summary file, or to `out`
  // when it is "-" (no effect without one).
  void writeSummary(const nlohmann::json& summary, std::ostream& out);

  // True when the summary goes to stdout, which must then carry nothing else.
  bool summaryToStdout() const { return summaryToStdout_; }

 private:
  std::shared_ptr<spdlog::sinks::sink> fileSink_;
  std::shared_ptr<spdlog::logger> resultsLogger_;
  std::ofstream summary_;
  bool summaryToStdout_ = false;
};

}  // namespace migrel
