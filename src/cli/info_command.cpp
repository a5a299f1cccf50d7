#include "cli/info_command.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>

#include "cli/check_command.h"
#include "cli/cli_options.h"
#include "cli/output_failure.h"
#include "cli/report_format.h"
#include "conversion/destination/destination_lock.h"
#include "conversion/destination/destination_record.h"
#include "conversion/job/progress_line.h"
#include "conversion/job/run_summary_text.h"
#include "conversion/survey/conversion_preview.h"
#include "conversion/survey/storage_survey.h"
#include "model/facility_table.h"
#include "model/printable_text.h"
#include "text/utf8.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;

// What the destination's lock file and record say about the conversion
// into a storage.
struct ConversionLook {
  DestinationLock::Look lock;
  std::optional<DestinationRecord> record;
  std::string recordProblem;

  // "being-written", "interrupted", the record's outcome, "unknown" (the lock
  // file could not be looked at) or "none" (no lock file and no record).
  std::string state() const {
    using State = DestinationLock::Look::State;
    if (lock.state == State::Held) return "being-written";
    // A record of progress that no running conversion holds: its run stopped
    // between two checkpoints.
    if (record && record->outcome == DestinationRecord::kConverting) return "interrupted";
    if (record) return record->outcome.empty() ? std::string("unknown") : record->outcome;
    if (lock.state == State::Left) return "interrupted";
    if (lock.state == State::Unknown || !recordProblem.empty()) return "unknown";
    return "none";
  }
  // The line after "Conversion:   ".
  std::string line() const {
    const std::string s = state();
    if (s == "being-written") {
      return fmt::format(
          "being written now by a running conversion (process {}); what follows is a moment of "
          "it",
          lock.holder);
    }
    if (s == "interrupted" && record) {
      return fmt::format(
          "INTERRUPTED: the conversion stopped before its end; its last checkpoint at {} holds "
          "{} messages converted; the storage is incomplete, go on with convert --continue",
          record->ended, withThousands(record->messages));
    }
    if (s == "interrupted") {
      return fmt::format(
          "INTERRUPTED: the conversion (process {}) left its lock file {} and no record of its "
          "end ({}); the storage is incomplete, convert again",
          lock.holder, DestinationLock::kFileName, DestinationRecord::kFileName);
    }
    if (record) {
      std::string text = fmt::format("{} at {}, {} messages converted, check {}", record->outcome,
                                     record->ended, withThousands(record->messages), record->check);
      if (record->outcome != DestinationRecord::kFinished) {
        text += "; the storage is incomplete: the source was not read to its end";
        if (record->progress) text += " (convert --continue goes on)";
      }
      if (lock.state == DestinationLock::Look::State::Left) {
        text += fmt::format(" (its lock file {} was left)", DestinationLock::kFileName);
      }
      return text;
    }
    if (!lock.problem.empty()) return "unknown: " + lock.problem;
    if (!recordProblem.empty()) return "unknown: " + recordProblem;
    return "no record of a conversion into it";
  }
  // The settings and progress of the record, for the line after
  // "Converted:    "; empty for a record without them.
  std::string settingsLine() const {
    if (!record || record->hoursPerFile == 0) return {};
    const auto& facilities = migrel::FacilityTable::defaultNames();
    std::string text = fmt::format(
        "from {}, {} hours per file, time zone {}, default facility {}{}", record->source,
        record->hoursPerFile, record->timeZone,
        record->defaultFacility >= 0 ? std::string(facilities[record->defaultFacility]) : "?",
        record->mergeSameAddress ? ", sources sharing an address merged" : "");
    if (record->progress) {
      text += fmt::format("; {} messages read up to the last checkpoint",
                          withThousands(record->progress->messagesRead));
    }
    return text;
  }
  // kExitBeingWritten, kExitIncomplete, kExitErrors (the lock file or the
  // record cannot be read), or kExitOk.
  int exitCode() const {
    const std::string s = state();
    if (s == "being-written") return kExitBeingWritten;
    if (s == "interrupted" || s == "canceled" || s == "stopped-on-errors") return kExitIncomplete;
    if (s == "unknown") return kExitErrors;
    return kExitOk;
  }
};

ConversionLook lookAtConversion(const fs::path& folder) {
  ConversionLook look;
  look.lock = DestinationLock::look(folder);
  look.record = readDestinationRecord(folder, look.recordProblem);
  return look;
}

nlohmann::json conversionJson(const ConversionLook& look) {
  const char* const lockStates[] = {"none", "held", "left", "unknown"};
  nlohmann::json j;
  j["state"] = look.state();
  j["lockFile"] = lockStates[static_cast<int>(look.lock.state)];
  j["holder"] = look.lock.holder;
  j["problem"] = !look.lock.problem.empty() ? look.lock.problem : look.recordProblem;
  if (look.record) {
    j["record"] = {{"format", look.record->format},
                   {"outcome", look.record->outcome},
                   {"ended", look.record->ended},
                   {"messages", look.record->messages},
                   {"check", look.record->check}};
    if (look.record->hoursPerFile > 0) {
      j["record"]["settings"] = {{"source", look.record->source},
                                 {"hoursPerFile", look.record->hoursPerFile},
                                 {"timeZone", look.record->timeZone},
                                 {"defaultFacility", look.record->defaultFacility},
                                 {"mergeSameAddress", look.record->mergeSameAddress}};
    }
    if (look.record->progress) {
      const ConversionProgress& progress = *look.record->progress;
      j["record"]["progress"] = {{"nextStart", progress.nextStart},
                                 {"messagesRead", progress.messagesRead},
                                 {"messagesConverted", progress.converted()}};
    }
  } else {
    j["record"] = nullptr;
  }
  return j;
}

// Each count is right-aligned in 11 columns, the width printStorage also gives the severity
// numbers in its header row, so both must change together.
std::string severities(const std::array<std::int64_t, 8>& counts) {
  std::string text;
  for (std::size_t s = 0; s < 8; ++s) text += fmt::format("{:>11}", withThousands(counts[s]));
  return text;
}

// Every text read from the storage -- its settings, originators, folder and
// file names, the problems SQLite names them in -- is printed through
// migrel::printableText.
void printStorage(const fs::path& folder, const StorageSurvey& s, const ConversionLook& look,
                  std::ostream& out) {
  using migrel::printableText;
  out << "6.2 storage:  " << migrel::toUtf8(folder) << "\n";
  out << "Conversion:   " << printableText(look.line()) << "\n";
  if (const std::string settings = look.settingsLine(); !settings.empty()) {
    out << "Converted:    " << printableText(settings) << "\n";
  }
  if (!s.indexProblem.empty()) out << "Index:        " << printableText(s.indexProblem) << "\n";
  out << "Version:      " << printableText(s.version) << "\n";
  out << "Time zone:    " << printableText(s.zone) << "\n";
  // Day folders that a data file which could not be created left empty
  // count too.
  SummaryFacts counted;
  countDataFiles(folder, counted);
  out << fmt::format(
      "Messages:     {} in {} data files, {} day folders{}\n", withThousands(s.messages()),
      s.files.size(), s.days.size() + counted.emptyDayFolders,
      counted.emptyDayFolders == 0
          ? std::string()
          : fmt::format(" ({} of them without data files)", counted.emptyDayFolders));

  out << fmt::format("\nOriginators: {}\n", s.originators.size());
  out << fmt::format("{:>7}  {:<40}  {:<30}  {:>12}\n", "Index", "Id", "Name", "Messages");
  for (const OriginatorEntry& o : s.originators) {
    out << fmt::format("{:>7}  {:<40}  {:<30}  {:>12}\n", o.index, printableText(o.id),
                       printableText(o.name), withThousands(o.messages));
  }

  out << "\nMessages per day and severity (from the Stats tables)\n";
  out << fmt::format("{:<10} {:>5}", "Day", "Files");
  for (int sev = 0; sev < 8; ++sev) out << fmt::format("{:>11}", sev);
  out << "\n";
  for (const auto& [day, summary] : s.days) {
    out << fmt::format("{:<10} {:>5}", printableText(day), summary.dataFiles)
        << severities(summary.perSeverity) << "\n";
  }
  out << fmt::format("{:<10} {:>5}", "total", s.files.size()) << severities(s.perSeverity) << "\n";

  out << "\nData files: ";
  if (s.damagedFiles() == 0) {
    out << fmt::format("all {} pass quick_check\n", s.files.size());
  } else {
    out << fmt::format("{} of {} fail:\n", s.damagedFiles(), s.files.size());
    for (const DataFileEntry& f : s.files) {
      if (!f.problem.empty())
        out << "  " << printableText(migrel::toUtf8(f.file)) << ": " << printableText(f.problem)
            << "\n";
    }
  }
}

nlohmann::json storageJson(const fs::path& folder, const StorageSurvey& s,
                           const ConversionLook& look) {
  nlohmann::json j;
  j["format"] = "6.2";
  j["folder"] = migrel::toUtf8(folder);
  j["conversion"] = conversionJson(look);
  j["indexProblem"] = s.indexProblem;
  j["version"] = s.version;
  j["zone"] = s.zone;
  j["messages"] = s.messages();
  SummaryFacts counted;
  countDataFiles(folder, counted);
  j["emptyDayFolders"] = counted.emptyDayFolders;
  j["perSeverity"] = s.perSeverity;
  nlohmann::json originators = nlohmann::json::array();
  for (const OriginatorEntry& o : s.originators) {
    originators.push_back(
        {{"index", o.index}, {"id", o.id}, {"name", o.name}, {"messages", o.messages}});
  }
  j["originators"] = originators;
  nlohmann::json days = nlohmann::json::array();
  for (const auto& [day, summary] : s.days) {
    days.push_back(
        {{"day", day}, {"dataFiles", summary.dataFiles}, {"perSeverity", summary.perSeverity}});
  }
  j["days"] = days;
  nlohmann::json files = nlohmann::json::array();
  for (const DataFileEntry& f : s.files) {
    files.push_back({{"file", migrel::toUtf8(f.file)},
                     {"bytes", f.bytes},
                     {"messages", f.messages},
                     {"passesQuickCheck", f.problem.empty()},
                     {"problem", f.problem}});
  }
  j["dataFiles"] = files;
  return j;
}

// What info describes, and how it ends, before stdout is looked at.
int describe(const fs::path& folder, const date::time_zone* zone, bool json, std::ostream& out,
             std::ostream& err) {
  if (isStorageFolder(folder)) {
    // The lock and the record first: a conversion that ends while the files
    // are read is then still seen as running.
    const ConversionLook look = lookAtConversion(folder);
    const StorageSurvey survey = surveyStorage(folder);
    if (json) {
      out << storageJson(folder, survey, look)
                 .dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
          << "\n";
    } else {
      printStorage(folder, survey, look, out);
    }
    if (const int code = look.exitCode(); code != kExitOk) return code;
    return survey.indexProblem.empty() && survey.damagedFiles() == 0 ? kExitOk : kExitErrors;
  }
  if (isLegacyStorageFolder(folder)) {
    PreviewRequest request;
    request.source = folder;
    request.zone = zone;
    const ConversionPreview preview = previewConversion(request);
    if (json) {
      nlohmann::json j = previewJson(preview, false);
      j["format"] = "5.x";
      out << j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    } else {
      printPreview(preview, false, out);
    }
    if (!preview.source.openFailure.empty()) {
      err << "Opening Source Storage Folder: Failed to open the syslog storage folder.\n"
          << preview.source.openFailure << "\n";
      return kExitErrors;
    }
    for (const LegacyBankSurvey& bank : preview.source.banks) {
      if (!bank.problem.empty()) return kExitErrors;
    }
    return kExitOk;
  }
  // A conversion that is cut short, or still runs, before its index exists
  // leaves only its lock file.
  if (const ConversionLook look = lookAtConversion(folder);
      look.state() == "being-written" || look.state() == "interrupted") {
    if (json) {
      nlohmann::json j;
      j["format"] = "none";
      j["folder"] = migrel::toUtf8(folder);
      j["conversion"] = conversionJson(look);
      out << j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    } else {
      out << "Folder:       " << migrel::toUtf8(folder) << " (no storage.index yet)\n";
      out << "Conversion:   " << migrel::printableText(look.line()) << "\n";
    }
    return look.exitCode();
  }
  err << fmt::format(
      "{} holds no storage: neither a 6.2 storage (storage.index) nor a 5.x storage "
      "(common.bank).\n",
      migrel::toUtf8(folder));
  return kExitNotStarted;
}

}  // namespace

int runInfo(const fs::path& folder, const date::time_zone* zone, bool json, std::ostream& out,
            std::ostream& err) {
  const int code = describe(folder, zone, json, out, err);
  if (const std::string failure = flushFailure(out, "the report to standard output");
      !failure.empty()) {
    err << failure << "\n";
    return kExitOutputFailed;
  }
  return code;
}

}  // namespace migrel
