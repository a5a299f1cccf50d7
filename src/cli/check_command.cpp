#include "cli/check_command.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/output_failure.h"
#include "cli/report_format.h"
#include "cli/stop_requests.h"
#include "conversion/job/progress_line.h"
#include "model/printable_text.h"
#include "text/utf8.h"

namespace migrel {
namespace {

// Indexed by the position in the survey's banks, so the order here must match the order there.
const char* const kBankLabels[5] = {"errors", "warnings", "notices", "info", "debug"};

std::string destinationState(const DestinationPreview& d, bool force) {
  const std::string& obstacles = force ? d.obstaclesWithForce : d.obstaclesRefusal;
  switch (d.state) {
    case DestinationPreview::State::Missing:
      return "missing (will be created)";
    case DestinationPreview::State::Empty:
      return "empty";
    case DestinationPreview::State::NotEmpty:
      return fmt::format(
          "not empty: {} entries, {} ({})", withThousands(static_cast<std::int64_t>(d.entries)),
          formatSize(d.bytes),
          obstacles.empty() ? "will be emptied after confirmation" : "cannot be emptied");
    case DestinationPreview::State::NotAFolder:
      return "not a folder";
    case DestinationPreview::State::SystemFolder:
      return "a system folder (never emptied)";
  }
  return "";
}

const char* stateName(DestinationPreview::State state) {
  switch (state) {
    case DestinationPreview::State::Missing:
      return "missing";
    case DestinationPreview::State::Empty:
      return "empty";
    case DestinationPreview::State::NotEmpty:
      return "not-empty";
    case DestinationPreview::State::NotAFolder:
      return "not-a-folder";
    case DestinationPreview::State::SystemFolder:
      return "system-folder";
  }
  return "";
}

// Negative ticks mean that there is no time to show, as in a bank without messages. A null zone
// formats the time in UTC.
std::string timeOrDash(std::int64_t ticks, const date::time_zone* zone) {
  return ticks < 0 ? std::string("-") : formatLegacyTime(ticks, zone);
}

// Header, rows and total share one set of column widths; a change to one format string has to be
// made in all three. The widths are minimums, so a long zone name widens its header cell and
// shifts what follows.
void printBanks(const ConversionPreview& p, std::ostream& out) {
  const date::time_zone* zone = p.request.zone;
  const std::string zoneName = zone ? zone->name() : "UTC";
  out << fmt::format("{:<10} {:>13} {:>13}  {:<19}  {:<19}  {:<19}  {:<19}\n", "Bank", "Messages",
                     "Bytes", "First (UTC)", "Last (UTC)", "First (" + zoneName + ")",
                     "Last (" + zoneName + ")");
  std::int64_t rows = 0;
  std::uint64_t bytes = 0;
  // -1 stands for no time found yet, the same mark the banks use, so a survey without times ends
  // in dashes in the total row.
  std::int64_t first = -1;
  std::int64_t last = -1;
  for (int b = 0; b < 5; ++b) {
    const LegacyBankSurvey& bank = p.source.banks[b];
    rows += bank.rows;
    bytes += bank.bytes;
    // The test for >= 0 keeps a bank without times from winning as the smallest value. First times
    // of 500, -1 and 300 give 500, then still 500, then 300.
    if (bank.firstTime >= 0 && (first < 0 || bank.firstTime < first)) first = bank.firstTime;
    // The maximum needs no such test, because -1 is never greater than the starting value.
    if (bank.lastTime > last) last = bank.lastTime;
    out << fmt::format("{:<10} {:>13} {:>13}  {:<19}  {:<19}  {:<19}  {:<19}\n", kBankLabels[b],
                       withThousands(bank.rows), formatSize(bank.bytes),
                       timeOrDash(bank.firstTime, nullptr), timeOrDash(bank.lastTime, nullptr),
                       timeOrDash(bank.firstTime, zone), timeOrDash(bank.lastTime, zone));
  }
  out << fmt::format("{:<10} {:>13} {:>13}  {:<19}  {:<19}  {:<19}  {:<19}\n", "total",
                     withThousands(rows), formatSize(bytes), timeOrDash(first, nullptr),
                     timeOrDash(last, nullptr), timeOrDash(first, zone), timeOrDash(last, zone));
}

// The name is data from the source storage, so it passes through printableText() before it reaches
// the terminal.
std::string sourceLabel(const SyslogSource& s) {
  return fmt::format("\"{}\" (Id {})", migrel::printableText(s.Name), s.Id);
}

void printSources(const ConversionPreview& p, std::ostream& out) {
  // failsAt is tested for presence, not for its value, so a stop at the first originator is
  // reported too. It counts from zero and is printed counting from one: an index of 2 reads as
  // originator 3.
  out << fmt::format("\nSources: {}, becoming {} originators{}\n", p.source.sources.size(),
                     p.plan.originators.size(),
                     p.plan.failsAt ? fmt::format(" (the start would stop at originator {}, "
                                                  "whose address an earlier one took)",
                                                  *p.plan.failsAt + 1)
                                    : std::string());
  if (p.plan.sameAddress.empty()) {
    out << "Sources with the same address and different names: none\n";
  } else {
    // The same groups mean different things depending on the merge option: with it each group
    // becomes one originator, without it the start would fail. The text in brackets says which
    // applies.
    out << fmt::format("Sources with the same address and different names: {} group(s){}\n",
                       p.plan.sameAddress.size(),
                       p.request.mergeSameAddress
                           ? " (each becomes one originator: --merge-same-address)"
                           : " (the start would fail at the first; see --merge-same-address)");
    for (const SameAddressGroup& group : p.plan.sameAddress) {
      std::string names;
      for (const SyslogSource& s : group.sources) {
        // A label is never empty, since it has its quotes and Id, so an empty string reliably
        // marks the first name, which gets no comma before it.
        names += (names.empty() ? "" : ", ") + sourceLabel(s);
      }
      out << fmt::format("  {}: {}\n", migrel::printableText(group.address), names);
    }
  }
  for (const PlannedOriginator& o : p.plan.originators) {
    // An originator without merged names came from no merge and is counted only in the heading
    // above.
    if (!o.mergedNames.empty()) out << "  " << mergedOriginatorLine(o) << "\n";
  }
  out << fmt::format("Messages from source Ids not in the Sources table: {}",
                     withThousands(p.unknownSourceMessages()));
  // Builds the list after the total, for example "Id 7: 12, Id 9: 3". With no unknown Ids it stays
  // empty and the brackets are left out as well.
  std::string ids;
  for (const auto& [id, count] : p.unknownSources) {
    ids += fmt::format("{}Id {}: {}", ids.empty() ? "" : ", ", id, withThousands(count));
  }
  out << (ids.empty() ? "" : " (" + ids + ")") << "\n";
  // The two causes are summed apart over the banks, so that the line can give the total and its
  // parts.
  std::int64_t before = 0;
  std::int64_t beyond = 0;
  for (const LegacyBankSurvey& bank : p.source.banks) {
    before += bank.before1601;
    beyond += bank.beyondRange;
  }
  out << fmt::format(
      "Messages the conversion cannot read: {} (dated before 1601: {}, beyond the reference "
      "range: {})\n",
      withThousands(before + beyond), withThousands(before), withThousands(beyond));
}

// The day and file counts depend on the zone and the hours per file, so both are named beside
// them. Without a destination there is no free space to compare with, and the size estimate ends
// the section.
void printLayout(const ConversionPreview& p, bool destination, std::ostream& out) {
  const LayoutPreview& l = p.layout;
  out << fmt::format("\nLayout ({}, {} hours per data file): {} day folders, {} data files\n",
                     p.request.zone ? p.request.zone->name() : "UTC", p.request.hoursPerFile,
                     withThousands(static_cast<std::int64_t>(l.dayFolders)),
                     withThousands(static_cast<std::int64_t>(l.dataFiles)));
  if (!destination) {
    out << fmt::format("Estimated size of a converted storage: {}\n", formatSize(l.estimatedBytes));
    return;
  }
  // A negative freeBytes means unknown and has to be caught before the cast, where -1 would become
  // 18446744073709551615. The space freed by emptying the destination is named separately and not
  // added to the available figure.
  out << fmt::format(
      "Estimated size of the destination: {}; available on {}: {}{}\n",
      formatSize(l.estimatedBytes), migrel::toUtf8(l.spaceOn),
      l.freeBytes < 0 ? "unknown" : formatSize(static_cast<std::uint64_t>(l.freeBytes)),
      p.destination.bytes > 0 ? fmt::format(" (plus {} that emptying the destination releases)",
                                            formatSize(p.destination.bytes))
                              : std::string());
}

// Carries the raw numbers without separators or units, unlike the table in printBanks().
nlohmann::json bankJson(const LegacyBankSurvey& bank, const date::time_zone* zone) {
  nlohmann::json j = {{"file", migrel::toUtf8(bank.file)},
                      {"messages", bank.rows},
                      {"bytes", bank.bytes},
                      {"counted", bank.counted},
                      {"before1601", bank.before1601},
                      {"beyondRange", bank.beyondRange},
                      {"problem", bank.problem}};
  // The first pair is spelled out so that the compiler can deduce the type of the list; the second
  // takes it over.
  for (const auto& [key, ticks] : {std::pair{"first", bank.firstTime}, {"last", bank.lastTime}}) {
    // A missing time becomes null rather than a dash, so a reader need not tell a time from a
    // placeholder text.
    j[key] = ticks < 0 ? nlohmann::json(nullptr)
                       : nlohmann::json{{"utc", formatLegacyTime(ticks, nullptr)},
                                        {"local", formatLegacyTime(ticks, zone)}};
  }
  return j;
}

// What a check with --live reads, and what convert --live would leave out.
constexpr char kLivePreviewLine[] =
    "the source was read along with a syslog server that may still write it (--live); its "
    "counts are of this moment. convert --live converts each bank up to its newest message "
    "when it opens it; messages that arrive after that are not converted until a `migrel "
    "convert --continue` after stopping the server adds them.";

}  // namespace

// A refusal outweighs shortfalls: when the conversion would not start, it does not matter which
// messages it would miss. Shortfalls alone give kExitErrors although the conversion would run.
int checkExitCode(const ConversionPreview& preview) {
  if (!preview.refusals.empty()) return kExitNotStarted;
  return preview.shortfalls().empty() ? kExitOk : kExitErrors;
}

void printPreview(const ConversionPreview& p, bool destination, std::ostream& out) {
  out << "Source:       " << migrel::toUtf8(p.request.source) << "\n";
  if (destination) {
    out << "Destination:  " << migrel::toUtf8(p.request.destination) << ": "
        << destinationState(p.destination, p.request.force) << "\n";
  }
  if (p.request.live) out << "Read live:    " << kLivePreviewLine << "\n";
  if (!p.source.openFailure.empty()) {
    out << "The source storage does not open: " << p.source.openFailure << "\n";
  } else {
    out << "\n";
    printBanks(p, out);
    printSources(p, out);
    printLayout(p, destination, out);
  }
  const std::vector<std::string> shortfalls =
      p.source.openFailure.empty() ? p.shortfalls() : std::vector<std::string>{};
  if (!shortfalls.empty()) {
    out << "\nMessages that would not be converted or would be reported:\n";
    for (const std::string& s : shortfalls) out << "  " << s << "\n";
  }
  if (!destination) return;
  out << "\nVerdict: ";
  if (!p.refusals.empty()) {
    out << "convert would not start: " << p.refusals.front().caption << ": "
        << p.refusals.front().message << "\n";
  } else if (!shortfalls.empty()) {
    out << "convert would run, but leave messages unconverted or reported.\n";
  } else {
    out << "convert would convert every message.\n";
  }
}

nlohmann::json previewJson(const ConversionPreview& p, bool destination) {
  nlohmann::json j;
  j["source"] = {{"folder", migrel::toUtf8(p.request.source)},
                 {"opens", p.source.openFailure.empty()},
                 {"openFailure", p.source.openFailure},
                 {"live", p.request.live}};
  nlohmann::json banks = nlohmann::json::array();
  for (const LegacyBankSurvey& bank : p.source.banks)
    banks.push_back(bankJson(bank, p.request.zone));
  j["banks"] = banks;
  j["messages"] = p.source.rows();
  j["zone"] = p.request.zone ? p.request.zone->name() : "UTC";
  j["hoursPerFile"] = p.request.hoursPerFile;
  j["sources"] = p.source.sources.size();
  j["originators"] = p.plan.originators.size();
  nlohmann::json groups = nlohmann::json::array();
  for (const SameAddressGroup& g : p.plan.sameAddress) {
    nlohmann::json members = nlohmann::json::array();
    for (const SyslogSource& s : g.sources) members.push_back({{"id", s.Id}, {"name", s.Name}});
    groups.push_back({{"address", g.address}, {"sources", members}});
  }
  j["sameAddress"] = groups;
  nlohmann::json merged = nlohmann::json::array();
  for (const PlannedOriginator& o : p.plan.originators) {
    if (!o.mergedNames.empty()) {
      merged.push_back({{"address", o.id}, {"name", o.name}, {"names", o.mergedNames}});
    }
  }
  j["merged"] = merged;
  nlohmann::json planned = nlohmann::json::array();
  for (const PlannedOriginator& o : p.plan.originators) {
    planned.push_back({{"address", o.id}, {"name", o.name}, {"sourceIds", o.sourceIds}});
  }
  j["plannedOriginators"] = planned;
  nlohmann::json unknown = nlohmann::json::array();
  for (const auto& [id, count] : p.unknownSources)
    unknown.push_back({{"id", id}, {"messages", count}});
  j["unknownSources"] = unknown;
  j["unknownSourceMessages"] = p.unknownSourceMessages();
  j["unreadableMessages"] = p.unreadableMessages();
  nlohmann::json days = nlohmann::json::object();
  for (const auto& [day, files] : p.layout.filesPerDay) days[day] = files;
  j["layout"] = {{"dayFolders", p.layout.dayFolders},
                 {"dataFiles", p.layout.dataFiles},
                 {"dataFilesPerDay", days},
                 {"estimatedBytes", p.layout.estimatedBytes}};
  j["shortfalls"] = p.source.openFailure.empty() ? p.shortfalls() : std::vector<std::string>{};
  if (!destination) return j;
  j["destination"] = {{"folder", migrel::toUtf8(p.request.destination)},
                      {"state", stateName(p.destination.state)},
                      {"entries", p.destination.entries},
                      {"bytes", p.destination.bytes},
                      {"overlapsSource", p.destination.overlapsSource},
                      {"spaceOn", migrel::toUtf8(p.layout.spaceOn)},
                      {"freeBytes", p.layout.freeBytes}};
  j["mergeSameAddress"] = p.request.mergeSameAddress;
  nlohmann::json refusals = nlohmann::json::array();
  for (const StartRefusal& r : p.refusals) {
    refusals.push_back({{"caption", r.caption}, {"message", r.message}, {"details", r.details}});
  }
  j["refusals"] = refusals;
  j["wouldStart"] = p.refusals.empty();
  j["exitCode"] = checkExitCode(p);
  return j;
}

int runCheck(const ConvertOptions& options, bool json, std::ostream& out, std::ostream& err) {
  PreviewRequest request;
  if (!folderNamesAreText(options, err)) return kExitUsage;
  if (!options.zoneWarning.empty()) err << options.zoneWarning << "\n";
  request.source = options.source;
  request.destination = options.destination;
  request.hoursPerFile = options.hoursPerFile;
  request.zone = options.zone;
  request.mergeSameAddress = options.mergeSameAddress;
  request.force = options.force;
  request.live = options.live;
  // A stop request ends the preview after the step under way: nothing of an
  // incomplete preview is printed.
  const StopRequests stops;
  request.stopRequested = [&stops] { return stops.count() > 0; };
  const ConversionPreview preview = previewConversion(request);
  if (preview.stopped || stops.count() > 0) {
    err << "Check canceled (" << migrel::stopRequestName(stops.first())
        << "): nothing was reported.\n";
    return stopExitCode(stops.first());
  }
  if (json) {
    out << previewJson(preview, true).dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
        << "\n";
  } else {
    printPreview(preview, true, out);
  }
  for (const StartRefusal& r : preview.refusals) {
    err << r.caption << ": " << r.message << "\n";
    for (const std::string& d : r.details) err << d << "\n";
  }
  if (const std::string failure = flushFailure(out, "the report to standard output");
      !failure.empty()) {
    err << failure << "\n";
    return kExitOutputFailed;
  }
  return checkExitCode(preview);
}

}  // namespace migrel
