#include "conversion/job/run_summary_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <system_error>

#include "conversion/job/conversion_job.h"
#include "conversion/job/progress_line.h"
#include "conversion/verify/destination_verify.h"
#include "platform/folder_listing.h"
#include "writer/storage_layout.h"

namespace migrel {
namespace {

// Indexed by bank number, so the order has to match that of tally.writtenPerBank.
const char* const kBankNames[5] = {"errors", "warnings", "notices", "info", "debug"};

}  // namespace

void countDataFiles(const std::filesystem::path& storage, SummaryFacts& facts) {
  const std::vector<std::filesystem::path> files = listDataFiles(storage);
  std::set<std::filesystem::path> withFiles;
  for (const auto& file : files) withFiles.insert(file.parent_path());
  std::size_t folders = 0;
  std::error_code ec;
  // Listed by the platform, which reaches past MAX_PATH on Windows.
  for (const ListedEntry& entry : listFolder(storage, ec)) {
    if (entry.kind == EntryKind::Folder && isDayFolderName(entry.path.filename().string())) {
      ++folders;
    }
  }
  facts.dataFiles = files.size();
  facts.dayFolders = std::max(folders, withFiles.size());
  facts.emptyDayFolders = facts.dayFolders - withFiles.size();
}

std::string summaryText(const ConversionJob& job, const SummaryFacts& facts) {
  const TransferTally& tally = job.tally();
  const std::int64_t read = tally.messagesRead.load();
  const double seconds = facts.elapsed.count();
  std::string out = "\nSummary\n";
  out += fmt::format("  Messages in the source:  {}\n", job.totalMessages() < 0
                                                            ? "unknown (a bank has no counters)"
                                                            : withThousands(job.totalMessages()));
  out += fmt::format("  Messages read:           {}\n", withThousands(read));
  out += fmt::format("  Messages converted:      {}\n", withThousands(tally.converted()));
  out += fmt::format("  Not converted:           {}\n",
                     withThousands(read + tally.beforeRange - tally.converted()));
  if (tally.unreadable > 0) {
    out += fmt::format("  Unreadable in the source: {}\n", withThousands(tally.unreadable));
  }
  out += fmt::format("  Originators:             {}\n",
                     withThousands(static_cast<std::int64_t>(job.originatorCount())));
  out += fmt::format("  Storage time zone:       {}\n", facts.zoneName);
  out += fmt::format("  Errors reported:         {}\n", withThousands(job.errorCount()));
  if (!tally.diskFullFile.empty()) {
    out += fmt::format("  Destination:             the disk is full (first at {})\n",
                       tally.diskFullFile);
  } else if (tally.fileFailures > 0) {
    out += fmt::format("  Destination:             {} data file failure(s), the first: {}\n",
                       withThousands(static_cast<std::int64_t>(tally.fileFailures)),
                       tally.firstFileFailure);
  }
  std::string banks;
  for (int b = 0; b < 5; ++b) {
    banks += fmt::format("{}{} {}", b ? ", " : "", kBankNames[b],
                         withThousands(tally.writtenPerBank[b]));
  }
  out += "  Written per 5.x bank:    " + banks + "\n";
  std::string severities;
  for (int s = 0; s < 8; ++s) {
    severities +=
        fmt::format("{}{}: {}", s ? ", " : "", s, withThousands(tally.writtenPerSeverity[s]));
  }
  out += "  Written per severity:    " + severities + "\n";
  out += fmt::format(
      "  Without a PRI:           the bank's severity (errors 3, warnings 4, notices 5, info 6, "
      "debug 7), facility {}\n",
      facts.defaultFacility);
  out += fmt::format(
      "  Data files:              {} in {} day folders{}\n",
      withThousands(static_cast<std::int64_t>(facts.dataFiles)),
      withThousands(static_cast<std::int64_t>(facts.dayFolders)),
      facts.emptyDayFolders == 0
          ? std::string()
          : fmt::format(" ({} of them without data files)",
                        withThousands(static_cast<std::int64_t>(facts.emptyDayFolders))));
  out += fmt::format(
      "  Elapsed:                 {} ({} messages/s)\n", formatDuration(facts.elapsed),
      withThousands(seconds > 0 ? static_cast<std::int64_t>((read - job.readBefore()) / seconds)
                                : 0));
  out += "  Check:                   " + facts.verifyLine + "\n";
  for (const std::string& line : liveReadLines(job.liveRead())) out += "  " + line + "\n";
  return out;
}

std::string arrivedAfterReadText(const LiveReadView& view) {
  constexpr char kWayForward[] =
      "stop the syslog server, then `migrel convert --continue` into the same destination adds "
      "them";
  const std::int64_t arrived = view.arrivedLaterTotal();
  if (arrived == 0) {
    return fmt::format(
        "no message reached the source after this run read its banks, so far; those that arrive "
        "while the server runs are not converted: {}",
        kWayForward);
  }
  return fmt::format(
      "{} reached the source after this run read its banks and {} not converted (and more "
      "arrive while the server runs): {}",
      arrived < 0
          ? std::string("messages (how many, a bank's counters could not tell)")
          : fmt::format("{} {}", withThousands(arrived), arrived == 1 ? "message" : "messages"),
      arrived == 1 ? "was" : "were", kWayForward);
}

std::vector<std::string> liveReadLines(const LiveReadView& view) {
  if (!view.live) return {};
  return {fmt::format("Read live:               the source was read while its syslog server could "
                      "write it (--live), each bank up to its newest message when the run opened "
                      "it; the longest read held a bank {:.1f} ms",
                      std::chrono::duration<double, std::milli>(view.longestRead).count()),
          "Arrived later:           " + arrivedAfterReadText(view) + "."};
}

}  // namespace migrel
