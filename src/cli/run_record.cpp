#include "cli/run_record.h"

#include <fmt/format.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <utility>

#include "cli/output_failure.h"
#include "conversion/destination/destination_contents.h"
#include "platform/path_name.h"
#include "text/utf8.h"

namespace migrel {
namespace {

// True for the summary file "-", which stands for stdout.
bool meansStdout(const std::filesystem::path& file) {
  return file == std::filesystem::path("-");
}

// The reason a record file cannot be opened: the system's text, but a plain
// word for a link refused as the last part of the path (ELOOP).
std::string openFailure(const std::error_code& error) {
  return error == std::errc::too_many_symbolic_link_levels
             ? "it is a symbolic link, which is not followed; name the file itself"
             : error.message();
}

}  // namespace

// Writes the log lines into the log file, keeping the first failed write.
class RunRecord::LogFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  LogFileSink(migrel::AppendFile file, std::filesystem::path name)
      : file_(std::move(file)), name_(std::move(name)) {}

  // Takes the mutex that base_sink also holds around sink_it_, so the text can be read while other
  // threads are logging.
  std::string failure() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& message) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(message, formatted);
    const std::error_code error =
        file_.append(std::string_view(formatted.data(), formatted.size()));
    if (error && failure_.empty()) {
      failure_ =
          fmt::format("Cannot write the log file {}: {}", migrel::toUtf8(name_), error.message());
    }
  }
  void flush_() override {}  // every line is written at once

 private:
  migrel::AppendFile file_;
  std::filesystem::path name_;
  std::string failure_;
};

std::string recordFileRefusal(const ConvertOptions& options) {
  using Named = std::pair<const char*, const std::filesystem::path*>;
  const Named files[] = {{"--summary", &options.summaryFile}, {"--log", &options.logFile}};
  const Named folders[] = {{"source", &options.source}, {"destination", &options.destination}};
  for (const auto& [option, file] : files) {
    if (file->empty() || (file == &options.summaryFile && meansStdout(*file))) continue;
    for (const auto& [role, folder] : folders) {
      if (fileReachesFolder(*file, *folder)) {
        return fmt::format(
            "{} {}: writing it would change the {} storage folder {}; name a file outside the "
            "source and destination folders.",
            option, migrel::toUtf8(*file), role, migrel::toUtf8(*folder));
      }
    }
  }
  return {};
}

RunRecord::~RunRecord() {
  // spdlog does not lock a logger's sink list, so open and this destructor must run while no other
  // thread logs through the default logger.
  if (!fileSink_) return;
  auto& sinks = spdlog::default_logger()->sinks();
  sinks.erase(std::remove(sinks.begin(), sinks.end(), fileSink_), sinks.end());
}

bool RunRecord::open(const ConvertOptions& options, std::string& error) {
  // A name the system would turn into another file, a stream or a device
  // (NUL, AUX.json on Windows) is refused before anything is written.
  if (const std::string problem = migrel::nameCreationProblem(options.logFile); !problem.empty()) {
    error = "Cannot open the log file " + migrel::toUtf8(options.logFile) + ": " + problem;
    return false;
  }
  if (const std::string problem = migrel::nameCreationProblem(options.summaryFile);
      !problem.empty() && !meansStdout(options.summaryFile)) {
    error =
        "Cannot create the summary file " + migrel::toUtf8(options.summaryFile) + ": " + problem;
    return false;
  }
  if (!options.logFile.empty()) {
    std::error_code ec;
    migrel::AppendFile file = migrel::AppendFile::open(options.logFile, ec);
    if (!file.isOpen()) {
      error =
          "Cannot open the log file " + migrel::toUtf8(options.logFile) + ": " + openFailure(ec);
      return false;
    }
    fileSink_ = std::make_shared<LogFileSink>(std::move(file), options.logFile);
    spdlog::default_logger()->sinks().push_back(fileSink_);
    // Results lines reach the file only; stderr stays as it was.
    resultsLogger_ = std::make_shared<spdlog::logger>("results", fileSink_);
    resultsLogger_->set_level(spdlog::level::info);
    resultsLogger_->flush_on(spdlog::level::info);
    spdlog::default_logger()->flush_on(spdlog::level::info);
  }
  if (meansStdout(options.summaryFile)) {
    summaryToStdout_ = true;
  } else if (!options.summaryFile.empty()) {
    std::error_code ec;
    summary_ = migrel::ReplacedFile::open(options.summaryFile, ec);
    if (!summary_.isOpen()) {
      error = "Cannot create the summary file " + migrel::toUtf8(options.summaryFile) + ": " +
              openFailure(ec);
      return false;
    }
    summaryFile_ = options.summaryFile;
  }
  return true;
}

void RunRecord::line(std::string_view text) {
  // The text is passed as an argument, not as the format string, so braces in a message are
  // printed as they are.
  if (resultsLogger_) resultsLogger_->info("{}", text);
}

bool RunRecord::writeSummary(const nlohmann::json& summary, std::ostream& out, std::string& error) {
  const std::string text =
      summary.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  if (summaryToStdout_) {
    out << text;
    error = flushFailure(out, "the summary to standard output");
    if (!error.empty()) return false;
  } else if (summary_.isOpen()) {
    if (const std::error_code ec = summary_.commit(text)) {
      error = "Cannot write the summary file " + migrel::toUtf8(summaryFile_) + ": " + ec.message();
      return false;
    }
  }
  return true;
}

std::string RunRecord::logFailure() const {
  return fileSink_ ? fileSink_->failure() : std::string();
}

}  // namespace migrel
