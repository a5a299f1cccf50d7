// The end-of-run summary as both front ends print it: the command line after
// the results, the dialog at the end of its results box.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "legacy/live_read_view.h"
#include "model/syslog_codes.h"

namespace migrel {

class ConversionJob;

// What the summary says besides the job's own counts.
struct SummaryFacts {
  std::string verifyLine;  // the read-back's "Check:" line ("passed: ...", "skipped (--no-verify)")
  std::string zoneName;    // the zone the storage is laid out in
  std::uint8_t defaultFacility = kDefaultFacility;
  std::size_t dataFiles = 0;
  std::size_t dayFolders = 0;       // every day folder, also those without data files
  std::size_t emptyDayFolders = 0;  // day folders without data files
  std::chrono::duration<double> elapsed{};
};

// The data files of `storage` (listDataFiles), its day folders (folders
// named by the layout's rule, isDayFolderName) and those of them that hold no
// data file (left by a data file that could not be created), for
// SummaryFacts. Reads no file.
void countDataFiles(const std::filesystem::path& storage, SummaryFacts& facts);

// "\nSummary\n" and one "  <what>: <value>\n" line each: the messages in the
// source, read, converted and not converted, the unreadable ones, the
// originators, the zone, the errors, a full disk or failed data files, the
// messages per bank and per severity, the facility of messages without a
// PRI, the data files, the time taken with the rate, then the read-back
// ("Check:", verifyLine), and last, for a live run, liveReadLines.
// Counts have thousands separators. `job` must have been joined.
std::string summaryText(const ConversionJob& job, const SummaryFacts& facts);

// The last lines of a live run's summary ("<what>: <value>", no indent or
// line end): that the source was read while its server could write it,
// each bank up to its newest message at the opening, the longest read; and
// arrivedAfterReadText. None for a run that was not live.
std::vector<std::string> liveReadLines(const LiveReadView& view);

// How many messages reached the source after a live run read its banks (not
// converted), and that a `migrel convert --continue` after stopping the
// server adds them.
std::string arrivedAfterReadText(const LiveReadView& view);

}  // namespace migrel
