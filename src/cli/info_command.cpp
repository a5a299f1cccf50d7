#include "cli/info_command.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/check_command.h"
#include "cli/cli_options.h"
#include "cli/output_failure.h"
#include "cli/report_format.h"
#include "conversion/job/progress_line.h"
#include "conversion/survey/conversion_preview.h"
#include "conversion/survey/storage_survey.h"
#include "model/printable_text.h"
#include "text/utf8.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;

std::string severities(const std::array<std::int64_t, 8>& counts) {
  std::string text;
  for (std::size_t s = 0; s < 8; ++s) text += fmt::format("{:>11}", withThousands(counts[s]));
  return text;
}

// Every text read from the storage -- its settings, originators, folder and
// file names, the problems SQLite names them in -- is printed through
// migrel::printableText.
void printStorage(const fs::path& folder, const StorageSurvey& s, std::ostream& out) {
  using migrel::printableText;
  out << "6.2 storage:  " << migrel::toUtf8(folder) << "\n";
  if (!s.indexProblem.empty()) out << "Index:        " << printableText(s.indexProblem) << "\n";
  out << "Version:      " << printableText(s.version) << "\n";
  out << "Time zone:    " << printableText(s.zone) << "\n";
  out << fmt::format("Messages:     {} in {} data files, {} day folders\n",
                     withThousands(s.messages()), s.files.size(), s.days.size());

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

nlohmann::json storageJson(const fs::path& folder, const StorageSurvey& s) {
  nlohmann::json j;
  j["format"] = "6.2";
  j["folder"] = migrel::toUtf8(folder);
  j["indexProblem"] = s.indexProblem;
  j["version"] = s.version;
  j["zone"] = s.zone;
  j["messages"] = s.messages();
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
    const StorageSurvey survey = surveyStorage(folder);
    if (json) {
      out << storageJson(folder, survey)
                 .dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
          << "\n";
    } else {
      printStorage(folder, survey, out);
    }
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
