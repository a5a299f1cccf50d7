// The command line of migrel: parsing and validation of `migrel convert`,
// `migrel check` and `migrel info`.
#pragma once

#include <date/tz.h>

#include <cstdint>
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
  kExitCanceled = 130,     // canceled with Ctrl+C
  // Of `migrel info` only:
  kExitIncomplete = 5,    // a conversion into the storage was interrupted, canceled or stopped
  kExitBeingWritten = 6,  // a conversion is writing into the storage now
};

// What `convert` does, and what `check` predicts for the same options.
struct ConvertOptions {
  // Below the machine's common data folder (/var/lib here, C:\ProgramData on Windows).
  std::string source = migrel::toUtf8(migrel::defaultSourceFolder(migrel::commonDataFolder()));
  std::string destination =
      migrel::toUtf8(migrel::defaultDestinationFolder(migrel::commonDataFolder()));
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
  std::string summaryFile;  // --summary: JSON summary file, "-" for stdout; empty for none
  std::string logFile;      // --log: log lines and results lines appended here; empty for none
};

enum class Command { Convert, Check, Info };

struct CommandLine {
  Command command = Command::Convert;
  ConvertOptions options;  // convert and check
  std::string folder;      // info: the storage folder to describe
  bool json = false;       // check and info: one JSON document instead of tables
  std::string logLevel;    // --log-level; empty: SPDLOG_LEVEL or info
};

// Parses argv. Returns the command to run, or the exit code to end with when
// there is nothing to run: 0 after --help or --version (printed on `out`),
// kExitUsage after a usage error (explained on `err`, naming the option and
// value).
std::variant<CommandLine, int> parseCommandLine(int argc, const char* const* argv,
                                                std::ostream& out, std::ostream& err);

// Hours per data file as a plain decimal text: 1, 2, 3, 4, 6, 8, 12 or 24.
// -1 for anything else (also "", "+6", "0x18", "6.0").
int parseHoursPerFile(const std::string& text);

// The source and destination folder names as UTF-16 texts; false (explained
// on `err`, naming both) when a name is not valid UTF-8.
bool folderTexts(const ConvertOptions& options, std::u16string& source, std::u16string& destination,
                 std::ostream& err);

// A facility given as a code 0..23 or as its default name ("local0",
// "kernel", ...; shared names give the lower code). -1 when it is neither.
int parseFacility(const std::string& text);

}  // namespace migrel
