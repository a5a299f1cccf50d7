// The command line of migrel: parsing and validation of `migrel convert`,
// `migrel check` and `migrel info`.
#pragma once

#include <date/tz.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <variant>

#include "conversion/job/conversion_request.h"
#include "model/syslog_codes.h"
#include "platform/data_folder.h"
#include "text/utf8.h"

namespace migrel {

// Exit codes of the command line.
enum ExitCode : int {
  kExitOk = 0,             // finished with no error
  kExitNotStarted = 1,     // the start failed or was declined
  kExitUsage = 2,          // the command line was wrong
  kExitErrors = 3,         // finished, but errors were reported (or the check failed)
  kExitTooManyErrors = 4,  // stopped after too many errors
  kExitOutputFailed = 5,   // check, info: the report could not be written to stdout
  kExitHangUp = 129,       // canceled: SIGHUP (the terminal or session closed)
  kExitCanceled = 130,     // canceled with Ctrl+C (SIGINT)
  kExitTerminated = 143,   // canceled: SIGTERM (a service manager, shutdown)
  // Of `migrel info` only:
  kExitIncomplete = 6,    // a conversion into the storage was interrupted, canceled or stopped
  kExitBeingWritten = 7,  // a conversion is writing into the storage now
};

// What `convert` does, and what `check` predicts for the same options.
struct ConvertOptions {
  // Below the machine's common data folder (/var/lib here, C:\ProgramData on Windows).
  std::filesystem::path source = migrel::defaultSourceFolder(migrel::commonDataFolder());
  std::filesystem::path destination = migrel::defaultDestinationFolder(migrel::commonDataFolder());
  int hoursPerFile = 24;
  std::uint8_t defaultFacility = kDefaultFacility;
  const date::time_zone* zone = nullptr;  // resolved: --time-zone or the machine's zone
  // Without --time-zone, when TZ is set but names no zone of the database:
  // the warning naming the value and the zone used instead; empty otherwise.
  std::string zoneWarning;
  bool yes = false;
  bool force = false;  // also empty a destination holding entries a 6.2 storage does not hold
  bool quiet = false;
  bool verify = true;
  // Sources that share an address become one originator instead of stopping the start.
  bool mergeSameAddress = false;
  // Read a source its syslog server still writes (ConversionRequest::live).
  bool live = false;
  std::filesystem::path summaryFile;  // --summary: JSON summary file, "-" for stdout; empty: none
  std::filesystem::path logFile;  // --log: log lines and results lines appended here; empty: none
  // --continue: go on into the destination an earlier conversion of the
  // source left, with the settings it recorded.
  bool continueRun = false;
  // Whether the settings were given on the command line (not defaults):
  // a continued run refuses given values other than the recorded ones.
  bool hoursGiven = false;
  bool facilityGiven = false;
  bool zoneGiven = false;
  // Options for tests and benchmarks, not shown by --help: the checkpoints'
  // interval, the records per batch (0: the default batch), none at all.
  std::chrono::milliseconds checkpointInterval{5000};
  std::uint32_t batchSize = 0;
  bool checkpoints = true;  // off: what benchmarks compare checkpoints with
};

enum class Command { Convert, Check, Info };

struct CommandLine {
  Command command = Command::Convert;
  ConvertOptions options;        // convert and check
  std::filesystem::path folder;  // info: the storage folder to describe
  bool json = false;             // check and info: one JSON document instead of tables
  std::string logLevel;          // --log-level; empty: SPDLOG_LEVEL or info
};

// Parses argv (UTF-8 texts). Returns the command to run, or the exit code to
// end with when there is nothing to run: 0 after --help or --version
// (printed on `out`), kExitUsage after a usage error (explained on `err`,
// naming the option and value). Folder and file names become paths here
// (migrel::pathFromUtf8); from here on they are paths until they are opened.
std::variant<CommandLine, int> parseCommandLine(int argc, const char* const* argv,
                                                std::ostream& out, std::ostream& err);

// Hours per data file as a plain decimal text: 1, 2, 3, 4, 6, 8, 12 or 24.
// -1 for anything else (also "", "+6", "0x18", "6.0", "012", " 6").
int parseHoursPerFile(const std::string& text);

// True when the source and destination folder names are valid UTF-8, the
// text every message, results line and the 5.x storage name them in; false
// (explained on `err`, naming both) otherwise. On POSIX a name is the bytes
// it was given; on Windows every path is such a text.
bool folderNamesAreText(const ConvertOptions& options, std::ostream& err);

// A facility given as a code 0..23 in plain decimal (no sign, no leading
// zero: "07" is refused) or as its default name ("local0", "kernel", ...;
// shared names give the lower code). -1 when it is neither.
int parseFacility(const std::string& text);

}  // namespace migrel
