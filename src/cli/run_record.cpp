#include "cli/run_record.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <ostream>

namespace migrel {

RunRecord::~RunRecord() {
  if (!fileSink_) return;
  auto& sinks = spdlog::default_logger()->sinks();
  sinks.erase(std::remove(sinks.begin(), sinks.end(), fileSink_), sinks.end());
}

bool RunRecord::open(const ConvertOptions& options, std::string& error) {
  if (!options.logFile.empty()) {
    try {
      fileSink_ = std::make_shared<spdlog::sinks::basic_file_sink_mt>(options.logFile, false);
    } catch (const std::exception& e) {
      error = "Cannot open the log file " + options.logFile + ": " + e.what();
      return false;
    }
    spdlog::default_logger()->sinks().push_back(fileSink_);
    // Results lines reach the file only; stderr stays as it was.
    resultsLogger_ = std::make_shared<spdlog::logger>("results", fileSink_);
    resultsLogger_->set_level(spdlog::level::info);
    resultsLogger_->flush_on(spdlog::level::info);
    spdlog::default_logger()->flush_on(spdlog::level::info);
  }
  if (options.summaryFile == "-") {
    summaryToStdout_ = true;
  } else if (!options.summaryFile.empty()) {
    summary_.open(options.summaryFile, std::ios::out | std::ios::trunc);
    if (!summary_) {
      error = "Cannot create the summary file " + options.summaryFile + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

void RunRecord::line(std::string_view text) {
  if (resultsLogger_) resultsLogger_->info("{}", text);
}

void RunRecord::writeSummary(const nlohmann::json& summary, std::ostream& out) {
  if (summaryToStdout_) {
    out << summary.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n"
        << std::flush;
  } else if (summary_.is_open()) {
    summary_ << summary.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    summary_.flush();
  }
}

}  // namespace migrel
