// What a conversion run leaves behind besides the storage: the log file of
// --log and the JSON summary of --summary.
#pragma once

#include <spdlog/logger.h>

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "cli/cli_options.h"
#include "platform/record_file.h"

namespace migrel {

// Why the log or summary file of `options` must not be written: writing it
// could change the source or the destination storage folder (it is, links
// to or lies inside one of them, or is another name of a 5.x storage file;
// fileReachesFolder). The text names the option, the file and the folder;
// empty when both files may be written. Reads the file system only.
std::string recordFileRefusal(const ConvertOptions& options);

class RunRecord {
 public:
  // Takes the log file off the default logger again.
  ~RunRecord();

  // Opens the log file of `options` for appending (and adds it to the
  // default logger, so every log line reaches it) and prepares the summary
  // file (migrel::ReplacedFile: its content goes into a file beside it until
  // writeSummary renames that over it). Neither is opened through a link as
  // the last part of its path. False, with `error` naming the file and the
  // reason, when one of them cannot be opened; nothing was converted then.
  bool open(const ConvertOptions& options, std::string& error);

  // Appends one results or summary line to the log file (no effect without one).
  void line(std::string_view text);

  // Writes `summary` as one JSON document to the summary file, or to `out`
  // (flushed) when it is "-" (no effect without one). False, with `error`
  // naming the file or stdout and the reason, when it could not be written.
  bool writeSummary(const nlohmann::json& summary, std::ostream& out, std::string& error);

  // The first failed write to the log file, naming it and the reason; empty
  // while every write succeeded (or there is no log file).
  std::string logFailure() const;

  // True when the summary goes to stdout, which must then carry nothing else.
  bool summaryToStdout() const { return summaryToStdout_; }

 private:
  class LogFileSink;

  std::shared_ptr<LogFileSink> fileSink_;
  std::shared_ptr<spdlog::logger> resultsLogger_;
  migrel::ReplacedFile summary_;
  std::filesystem::path summaryFile_;
  bool summaryToStdout_ = false;
};

}  // namespace migrel
