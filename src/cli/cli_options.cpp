#include "cli/cli_options.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <utility>

#include "conversion/job/conversion_request.h"
#include "model/facility_table.h"
#include "model/printable_text.h"
#include "model/time_zone.h"
#include "platform/path_name.h"
#include "text/utf8.h"

#ifndef MIGREL_VERSION
// Lets a build that defines no version still compile; --version then prints "migrel unknown".
#define MIGREL_VERSION "unknown"
#endif

namespace migrel {
namespace {

constexpr char kExitCodes[] = R"(
Exit codes:
  0    finished with no error
  1    not started: the start failed or was declined (the reason is on stderr)
  2    usage error
  3    finished, but errors were reported, the check found a problem, or the
       results, the summary or the log could not be written (named on stderr)
  4    stopped after more than 1000 errors
  129  canceled by SIGHUP (the terminal or session closed)
  130  canceled with Ctrl+C (SIGINT)
  143  canceled by SIGTERM (a service manager, shutdown)
  A cancel stops at the next message, commits the data file being written,
  prints the summary and releases the destination.)";

constexpr char kConvertFooter[] = R"(
Examples:
  migrel convert -s {source} -d {destination}
  migrel convert -s old/ -d new/ --hours-per-file 6 --time-zone Europe/Berlin --yes
  migrel convert -s old/ -d new/ --yes --merge-same-address --summary run.json --log run.log
  migrel convert -s {source} -d {destination} --live --yes
  migrel convert -s old/ -d new/ --continue

A source is read with its syslog server stopped: a bank another process is
writing is refused by name. With --live it is read while the server still
writes it, through SQLite's own locking (a bank in WAL mode through the
server's "-shm" file, as any reader of it does: that file, and the empty
"-wal" SQLite makes beside a WAL bank no one has open, are all of the source
a live read may write). Each read is a short read transaction, so the server
waits for the run's lock only while one read runs. Each bank is converted up
to its newest message at the moment the run opened it; messages that arrive
after that are not converted, and the summary counts them. To add them,
stop the syslog server and run `migrel convert --continue` into the same
destination.

--continue goes on into a destination that an earlier conversion of the same
source left -- finished, canceled, stopped, killed or cut off by a power
loss -- from its last checkpoint (every few seconds of a run), and adds every
message the destination does not hold yet, also those the 5.x server received
since. It takes the hours per file, time zone and default facility the
storage was converted with; another value given is a usage error. A
destination this program did not convert from this source is refused, and
nothing in it is changed.
)";

constexpr char kCheckFooter[] = R"(
Examples:
  migrel check -s {source} -d {destination}
  migrel check -s old/ -d new/ --hours-per-file 1 --time-zone America/New_York
  migrel check -s old/ --json > check.json
  migrel check -s {source} --live    (what convert --live would do now)

Exit codes:
  0  convert with the same options would convert every message
  3  it would run but leave messages unconverted or reported
  1  it would not start (the reason on stderr, worded as convert words it)
  2  usage error
  5  the report could not be written to stdout (named on stderr)
  129, 130, 143  stopped by SIGHUP, Ctrl+C, SIGTERM: nothing is reported)";

constexpr char kInfoFooter[] = R"(
Examples:
  migrel info {destination}
  migrel info {source}
  migrel info --json {destination}

A 6.2 storage's "Conversion:" line says what its last conversion left:
its record (migrel.state) of how it ended, that one is writing it now (the
lock file .migrel.lock is held), or that one was interrupted (its record
still says "converting", or the lock file is left and there is no record:
convert --continue goes on from its last checkpoint). "Converted:" gives the
settings and progress the record holds.

Exit codes:
  0  the storage was described and everything in it is readable
  3  it was described, but a file is damaged or could not be read
  6  the storage is incomplete: its conversion was interrupted, canceled or
     stopped after too many errors
  7  a conversion is writing into it now (what was described is a moment of it)
  1  the folder holds no storage of either layout
  2  usage error
  5  the report could not be written to stdout (named on stderr))";

// A count as the option takes it: decimal digits, no sign, no leading zero
// ("012" is no way to write 12, nor "00" one to write 0), no spaces. -1 for
// any other text and for a number beyond int.
int plainDecimal(const std::string& text) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return -1;
  int value = -1;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && value >= 0 ? value : -1;
}

// Why a number is refused, when it is for its leading zero: the text looks
// like a number the option takes.
std::string leadingZeroHint(const std::string& value) {
  const bool digits =
      std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
  return digits && value.size() > 1 && value.front() == '0'
             ? " (a number is written without a leading zero)"
             : "";
}

// `text` with the default folders of this system in place of {source} and
// {destination}: the examples show the paths of the system they run on
// (C:\ProgramData\... on Windows).
std::string withDefaultFolders(const std::string& text) {
  const std::filesystem::path data = migrel::commonDataFolder();
  return fmt::format(
      fmt::runtime(text), fmt::arg("source", migrel::toUtf8(migrel::defaultSourceFolder(data))),
      fmt::arg("destination", migrel::toUtf8(migrel::defaultDestinationFolder(data))));
}

// The folder and file names as parsed: UTF-8 texts, the defaults already
// in them, until parsing is done and they become the options' paths.
struct NameTexts {
  std::string source;
  std::string destination;
  std::string summaryFile;
  std::string logFile;
  std::string folder;
};

// The options that convert and check share.
void addConversionOptions(CLI::App& command, ConvertOptions& options, NameTexts& names,
                          std::string& hours, std::string& facility, std::string& zoneName) {
  // An empty folder name would silently mean the current folder.
  const CLI::Validator folderName(
      [](std::string& value) -> std::string {
        return value.empty() ? "an empty folder name is no folder" : std::string();
      },
      "DIR");
  command.add_option("-s,--source", names.source, "5.x storage folder")
      ->check(folderName)
      ->capture_default_str();
  command
      .add_option("-d,--destination", names.destination,
                  "6.2 storage folder (an existing one is emptied after confirmation)")
      ->check(folderName)
      ->capture_default_str();
  // Taken as text and read as a plain decimal: the integer parser would take
  // "" or "0x18" as a number.
  command.add_option("--hours-per-file", hours, "hours per data file: 1, 2, 3, 4, 6, 8, 12 or 24")
      ->check(CLI::Validator(
          [](std::string& value) -> std::string {
            return parseHoursPerFile(value) < 0 ? "not one of 1, 2, 3, 4, 6, 8, 12, 24: '" + value +
                                                      "'" + leadingZeroHint(value)
                                                : std::string();
          },
          "HOURS"))
      ->capture_default_str();
  command
      .add_option("--default-facility", facility,
                  "facility of messages without a PRI (their severity is their bank's: errors 3, "
                  "warnings 4, notices 5, info 6, debug 7): a code 0..23 or its name (local0, ...)")
      ->check(CLI::Validator(
          [](std::string& value) -> std::string {
            return parseFacility(value) < 0 ? "not a facility code 0..23 or facility name: '" +
                                                  value + "'" + leadingZeroHint(value)
                                            : std::string();
          },
          "FACILITY"))
      ->capture_default_str();
  command
      .add_option("--time-zone", zoneName,
                  "IANA zone of the data-file layout and of the index (default: the "
                  "machine's zone)")
      ->check(CLI::Validator(
          [](std::string& value) -> std::string {
            return value.empty() ? "an empty zone name names no zone" : std::string();
          },
          "ZONE"));
  command.add_flag("--merge-same-address", options.mergeSameAddress,
                   "make sources that share an address and differ in name one originator "
                   "(named after the source read last) instead of refusing to start");
}

// Resolves the zone; false (explained on `err`) when it is not known. The
// machine's zone comes with a warning when TZ was passed over.
bool resolveZone(const std::string& zoneName, ConvertOptions& options, std::ostream& err) {
  try {
    options.zone = zoneName.empty() ? migrel::machineTimeZone() : migrel::findTimeZone(zoneName);
    // TZ matters only when the machine's zone was asked for; with --time-zone given, an unusable
    // TZ had no influence and earns no warning.
    if (const std::optional<std::string> tz = migrel::unusableTz(); tz && zoneName.empty()) {
      // Stored rather than printed, so that the command can put it both on stderr and in its own
      // log.
      options.zoneWarning = fmt::format(
          "Warning: TZ=\"{}\" names no zone of the time-zone database; the storage time zone is "
          "the operating system's zone, {}. Name the zone with --time-zone to use another one.",
          migrel::printableText(*tz), options.zone->name());
    }
    return true;
  } catch (const std::exception& e) {
    // The two failures need different advice: one is cured by adding --time-zone, the other by
    // correcting its value.
    if (zoneName.empty()) {
      err << "The machine's time zone is not known (" << e.what()
          << "); name one with --time-zone.\n";
    } else {
      err << "--time-zone: unknown time zone '" << zoneName << "': " << e.what() << "\n";
    }
    return false;
  }
}

// Makes the parsed names the options' paths; false (explained on `err`,
// naming the text) when one is not valid UTF-8, which only Windows refuses
// here (its arguments reach the program as UTF-8 converted from UTF-16, so
// this is for other callers).
bool takeNames(const NameTexts& names, CommandLine& line, std::ostream& err) {
  const std::pair<const std::string*, std::filesystem::path*> taken[] = {
      {&names.source, &line.options.source},
      {&names.destination, &line.options.destination},
      {&names.summaryFile, &line.options.summaryFile},
      {&names.logFile, &line.options.logFile},
      {&names.folder, &line.folder}};
  for (const auto& [text, path] : taken) {
    try {
      // Kept in the ordinary form: "\\?\C:\x" is shown and compared as C:\x.
      *path = migrel::ordinaryPath(migrel::pathFromUtf8(*text));
    } catch (const std::exception&) {
      err << "A folder or file name must be valid UTF-8: " << *text << "\n";
      return false;
    }
  }
  return true;
}

// True when `text` is valid UTF-8: decoding turns nothing into U+FFFD that
// was not one already, so encoding again gives the same bytes.
bool isUtf8(const std::string& text) {
  return migrel::toUtf8(migrel::fromUtf8(text)) == text;
}

}  // namespace

bool folderNamesAreText(const ConvertOptions& options, std::ostream& err) {
  const std::string source = migrel::toUtf8(options.source);
  const std::string destination = migrel::toUtf8(options.destination);
  if (isUtf8(source) && isUtf8(destination)) return true;
  err << "The folder names must be valid UTF-8: " << source << ", " << destination << "\n";
  return false;
}

int parseHoursPerFile(const std::string& text) {
  const int hours = plainDecimal(text);
  // The layout's rule decides which counts divide a day; any other number
  // would be taken as 24 there, which a typed value must not silently become.
  return hours >= 0 && hoursPerFileFor(hours) == hours ? hours : -1;
}

int parseFacility(const std::string& text) {
  if (!text.empty() && text.front() >= '0' && text.front() <= '9') {
    const int code = plainDecimal(text);
    return code <= 23 ? code : -1;
  }
  const auto& names = migrel::FacilityTable::defaultNames();
  for (int i = 0; i <= 23; ++i) {
    if (names[i] == text) return i;
  }
  return -1;
}

std::variant<CommandLine, int> parseCommandLine(int argc, const char* const* argv,
                                                std::ostream& out, std::ostream& err) {
  CLI::App app{"Migrel converts a 5.x syslog message storage into the 6.2 storage layout.",
               "migrel"};
  app.set_version_flag("--version", std::string("migrel ") + MIGREL_VERSION);
  app.require_subcommand(1);
  app.fallthrough();  // --log-level may also follow the command
  app.footer(withDefaultFolders(R"(
Examples:
  migrel check -s {source} -d {destination}
  migrel convert -s {source} -d {destination} --summary run.json
  migrel info {destination}
)") + kExitCodes);

  CommandLine line;
  NameTexts names;
  names.source = migrel::toUtf8(line.options.source);
  names.destination = migrel::toUtf8(line.options.destination);
  std::string hours = "24";
  std::string facility = std::to_string(kDefaultFacility);
  std::string zoneName;
  bool noVerify = false;
  app.add_option("--log-level", line.logLevel,
                 "level of the log lines on stderr and in --log: trace, debug, info, warning, "
                 "error, critical or off (default: SPDLOG_LEVEL, else info)")
      ->check(CLI::IsMember(
          {"trace", "debug", "info", "warning", "warn", "error", "err", "critical", "off"}))
      ->type_name("LEVEL");

  CLI::App* convert = app.add_subcommand(
      "convert", "Convert one 5.x storage folder into a new 6.2 storage folder.");
  convert->footer(withDefaultFolders(kConvertFooter) + kExitCodes);
  addConversionOptions(*convert, line.options, names, hours, facility, zoneName);
  convert->add_flag("-y,--yes", line.options.yes, "empty an existing destination without asking");
  convert->add_flag("--force", line.options.force,
                    "also empty a destination that holds anything but a 6.2 storage, clearing "
                    "read-only attributes (never a system folder, nor across a mount point)");
  convert->add_flag("--live", line.options.live,
                    "read a source that its syslog server is still writing (see below) instead "
                    "of refusing it");
  convert->add_flag("--continue", line.options.continueRun,
                    "go on into a destination an earlier conversion of this source left, with "
                    "its settings, adding the messages it does not hold yet (see below)");
  convert->add_flag("-q,--quiet", line.options.quiet, "print no progress line");
  // For tests: checkpoints and batches small enough for small storages.
  std::int64_t checkpointMs = line.options.checkpointInterval.count();
  convert->add_option("--checkpoint-interval", checkpointMs)
      ->check(CLI::Range(std::int64_t{0}, std::int64_t{3600000}))
      ->group("");
  convert->add_option("--batch-size", line.options.batchSize)
      ->check(CLI::Range(1u, 100000u))
      ->group("");
  bool noCheckpoints = false;
  convert->add_flag("--no-checkpoints", noCheckpoints)->group("");
  convert->add_flag("--no-verify", noVerify, "skip reading the destination back at the end");
  convert
      ->add_option("--summary", names.summaryFile,
                   "write the end-of-run summary as one JSON document to FILE ('-': stdout)")
      ->type_name("FILE");
  convert
      ->add_option("--log", names.logFile,
                   "append the log lines and the results lines, with times, to FILE")
      ->type_name("FILE");

  CLI::App* check = app.add_subcommand(
      "check",
      "Dry run: read the 5.x storage and report what convert would do with the same options. "
      "Writes nothing anywhere.");
  check->footer(withDefaultFolders(kCheckFooter));
  addConversionOptions(*check, line.options, names, hours, facility, zoneName);
  check->add_flag("--force", line.options.force,
                  "as convert --force: a destination holding anything but a 6.2 storage would "
                  "be emptied (read-only attributes cleared)");
  check->add_flag("--live", line.options.live,
                  "read a source that its syslog server is still writing, as convert --live "
                  "reads it (see migrel convert --help), and say what that would convert");
  check->add_flag("--json", line.json, "print one JSON document instead of tables");

  CLI::App* info = app.add_subcommand(
      "info", "Describe an existing storage of either layout (5.x or 6.2). Writes nothing.");
  info->footer(withDefaultFolders(kInfoFooter));
  info->add_option("DIR", names.folder, "the storage folder")->required();
  info->add_flag("--json", line.json, "print one JSON document instead of tables");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e, out, err);
    return code == 0 ? 0 : int(kExitUsage);
  }

  if (!takeNames(names, line, err)) return int(kExitUsage);
  if (check->parsed()) line.command = Command::Check;
  if (info->parsed()) line.command = Command::Info;
  line.options.hoursPerFile = parseHoursPerFile(hours);
  line.options.defaultFacility = static_cast<std::uint8_t>(parseFacility(facility));
  line.options.verify = !noVerify;
  line.options.checkpointInterval = std::chrono::milliseconds(checkpointMs);
  line.options.checkpoints = !noCheckpoints;
  CLI::App* used = check->parsed() ? check : convert;
  line.options.hoursGiven = used->count("--hours-per-file") > 0;
  line.options.facilityGiven = used->count("--default-facility") > 0;
  line.options.zoneGiven = !zoneName.empty();
  if (line.command == Command::Info) {
    // A 5.x storage is described in the machine's zone; UTC when it is not known.
    std::ostringstream ignored;
    if (!resolveZone(zoneName, line.options, ignored)) line.options.zone = date::locate_zone("UTC");
  } else if (!resolveZone(zoneName, line.options, err)) {
    return int(kExitUsage);
  }
  return line;
}

}  // namespace migrel
