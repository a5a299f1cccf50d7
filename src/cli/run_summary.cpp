#include "cli/run_summary.h"

#include <date/date.h>

#include <nlohmann/json.hpp>

#include "conversion/job/conversion_job.h"
#include "conversion/job/run_summary_text.h"
#include "conversion/survey/storage_survey.h"
#include "conversion/transfer/transfer_lines.h"
#include "model/facility_table.h"
#include "text/utf8.h"

#ifndef MIGREL_VERSION
#define MIGREL_VERSION "unknown"
#endif

namespace migrel {
namespace {

// Indexed by bank number, in step with writtenPerBank. The names become JSON keys, so renaming one
// changes the document for its readers.
const char* const kBankNames[5] = {"errors", "warnings", "notices", "info", "debug"};

const char* stateName(ConversionState state) {
  // Without a default case, compilers can warn when a new state is not handled; the return after
  // the switch covers values outside the enum.
  switch (state) {
    case ConversionState::Idle:
      return "not-started";
    case ConversionState::Running:
      return "running";
    case ConversionState::Finished:
      return "finished";
    case ConversionState::Canceled:
      return "canceled";
    case ConversionState::StoppedOnErrors:
      return "stopped-on-errors";
  }
  return "unknown";
}

nlohmann::json destinationJson(const ConvertOptions& options, bool started) {
  nlohmann::json files = {{"dataFiles", 0},
                          {"dayFolders", 0},
                          {"emptyDayFolders", 0},
                          {"perOriginator", nlohmann::json::array()}};
  if (!started) return files;
  const StorageSurvey survey = surveyStorage(options.destination, false);
  // The same counts as the summary's "Data files:" line.
  SummaryFacts facts;
  countDataFiles(options.destination, facts);
  files["dataFiles"] = facts.dataFiles;
  files["dayFolders"] = facts.dayFolders;
  files["emptyDayFolders"] = facts.emptyDayFolders;
  for (const OriginatorEntry& o : survey.originators) {
    files["perOriginator"].push_back(
        {{"index", o.index}, {"id", o.id}, {"name", o.name}, {"messages", o.messages}});
  }
  return files;
}

// How a --live run read the source; {"read": false} for any other run.
nlohmann::json liveJson(const LiveReadView& view) {
  if (!view.live) return {{"read", false}};
  nlohmann::json perBank = nlohmann::json::object();
  for (int b = 0; b < 5; ++b) perBank[kBankNames[b]] = view.arrivedLater[b];
  return {{"read", true},
          {"arrivedAfterRead", view.arrivedLaterTotal()},
          {"arrivedAfterReadPerBank", perBank},
          {"longestReadMs", std::chrono::duration<double, std::milli>(view.longestRead).count()},
          {"note", arrivedAfterReadText(view)}};
}

}  // namespace

nlohmann::json runSummary(const ConvertOptions& options, const ConversionJob& job,
                          const RunOutcome& outcome) {
  const TransferTally& tally = job.tally();
  const std::int64_t read = tally.messagesRead.load();
  const double seconds = outcome.elapsed.count();
  nlohmann::json j;
  j["program"] = std::string("migrel ") + MIGREL_VERSION;
  j["source"] = migrel::toUtf8(options.source);
  j["destination"] = migrel::toUtf8(options.destination);
  j["options"] = {{"hoursPerFile", options.hoursPerFile},
                  {"defaultFacility", options.defaultFacility},
                  {"timeZone", options.zone ? options.zone->name() : ""},
                  {"mergeSameAddress", options.mergeSameAddress},
                  {"verify", options.verify},
                  {"live", options.live}};
  j["state"] = stateName(job.state());
  j["exitCode"] = outcome.exitCode;
  j["startFailure"] = outcome.startFailure;
  j["startedAt"] = date::format("%FT%TZ", date::floor<std::chrono::seconds>(outcome.startedAt));
  j["elapsedSeconds"] = seconds;
  // Of this run: a continued one counts what the runs before it read too.
  j["messagesPerSecond"] =
      seconds > 0 ? static_cast<std::int64_t>((read - job.readBefore()) / seconds) : 0;

  nlohmann::json reasons = nlohmann::json::array();
  for (const NotConvertedKind& kind : notConvertedKinds(tally)) {
    reasons.push_back({{"reason", kind.reason}, {"messages", kind.messages}, {"line", kind.line}});
  }
  j["messages"] = {{"inSource", job.totalMessages()}, {"read", read},
                   {"converted", tally.converted()},  {"notConverted", read - tally.converted()},
                   {"notConvertedReasons", reasons},  {"abandoned", tally.abandoned}};
  j["destinationFailures"] = {{"count", tally.fileFailures},
                              {"diskFull", !tally.diskFullFile.empty()},
                              {"diskFullFile", tally.diskFullFile}};
  j["originators"] = job.originatorCount();
  nlohmann::json perBank = nlohmann::json::object();
  for (int b = 0; b < 5; ++b) perBank[kBankNames[b]] = tally.writtenPerBank[b];
  j["perBank"] = perBank;
  nlohmann::json perSeverity = nlohmann::json::array();
  for (int s = 0; s < 8; ++s) perSeverity.push_back(tally.writtenPerSeverity[s]);
  j["perSeverity"] = perSeverity;

  const nlohmann::json destination = destinationJson(options, outcome.started);
  j["dataFiles"] = destination["dataFiles"];
  j["dayFolders"] = destination["dayFolders"];
  j["emptyDayFolders"] = destination["emptyDayFolders"];
  j["perOriginator"] = destination["perOriginator"];

  nlohmann::json lines = nlohmann::json::array();
  for (const std::u16string& line : job.errorLines()) lines.push_back(migrel::toUtf8(line));
  j["errors"] = {{"count", job.errorCount()}, {"lines", lines}};
  j["live"] = liveJson(job.liveRead());
  j["check"] = {{"ran", outcome.verifyRan},
                {"passed", outcome.verifyPassed},
                {"problems", outcome.verifyProblems}};
  return j;
}

}  // namespace migrel
