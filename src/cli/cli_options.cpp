#include "cli/cli_options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <ostream>

#include "model/facility_table.h"
#include "model/time_zone.h"

#ifndef MIGREL_VERSION
#define MIGREL_VERSION "unknown"
#endif

namespace migrel {

int parseHoursPerFile(const std::string& text) {
  int hours = -1;
  const char* end = text.data() + text.size();
  if (auto [ptr, ec] = std::from_chars(text.data(), end, hours);
      ec != std::errc() || ptr != end || text.empty()) {
    return -1;
  }
  switch (hours) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 8:
    case 12:
    case 24:
      return hours;
    default:
      return -1;
  }
}

int parseFacility(const std::string& text) {
  int code = -1;
  const char* end = text.data() + text.size();
  if (auto [ptr, ec] = std::from_chars(text.data(), end, code);
      ec == std::errc() && ptr == end && !text.empty()) {
    return code >= 0 && code <= 23 ? code : -1;
  }
  const auto& names = syslog::FacilityTable::defaultNames();
  for (int i = 0; i <= 23; ++i) {
    if (names[i] == text) return i;
  }
  return -1;
}

std::variant<ConvertOptions, int> parseCommandLine(int argc, const char* const* argv,
                                                   std::ostream& out, std::ostream& err) {
  CLI::App app{"Migrel converts a 5.x syslog message storage into the 6.2 storage layout.",
               "migrel"};
  app.set_version_flag("--version", std::string("migrel ") + MIGREL_VERSION);
  app.require_subcommand(1);

  ConvertOptions options;
  std::string hours = "24";
  std::string facility = "16";
  std::string zoneName;
  bool noVerify = false;

  CLI::App* convert = app.add_subcommand(
      "convert", "Convert one 5.x storage folder into a new 6.2 storage folder.");
  // An empty folder name would silently mean the current folder.
  const CLI::Validator folderName(
      [](std::string& value) -> std::string {
        return value.empty() ? "an empty folder name is no folder" : std::string();
      },
      "DIR");
  convert->add_option("-s,--source", options.source, "5.x storage folder")
      ->check(folderName)
      ->capture_default_str();
  convert
      ->add_option("-d,--destination", options.destination,
                   "6.2 storage folder (an existing one is emptied after confirmation)")
      ->check(folderName)
      ->capture_default_str();
  // Taken as text and read as a plain decimal: the integer parser would take
  // "" or "0x18" as a number.
  convert->add_option("--hours-per-file", hours, "hours per data file: 1, 2, 3, 4, 6, 8, 12 or 24")
      ->check(CLI::Validator(
          [](std::string& value) -> std::string {
            return parseHoursPerFile(value) < 0
                       ? "not one of 1, 2, 3, 4, 6, 8, 12, 24: '" + value + "'"
                       : std::string();
          },
          "HOURS"))
      ->capture_default_str();
  convert
      ->add_option(
          "--default-facility", facility,
          "facility of messages without a PRI (their severity is their bank's: errors 3, "
          "warnings 4, notices 5, info 6, debug 7): a code 0..23 or its name (local0, ...)")
      ->check(CLI::Validator(
          [](std::string& value) -> std::string {
            return parseFacility(value) < 0
                       ? "not a facility code 0..23 or facility name: '" + value + "'"
                       : std::string();
          },
          "FACILITY"))
      ->capture_default_str();
  convert
      ->add_option("--time-zone", zoneName,
                   "IANA zone of the data-file layout and of the index (default: the "
                   "machine's zone)")
      ->check(CLI::Validator(
          [](std::string& value) -> std::string {
            return value.empty() ? "an empty zone name names no zone" : std::string();
          },
          "ZONE"));
  convert->add_flag("-y,--yes", options.yes, "empty an existing destination without asking");
  convert->add_flag("--force", options.force,
                    "also empty a destination that holds anything but a 6.2 storage");
  convert->add_flag("-q,--quiet", options.quiet, "print no progress line");
  convert->add_flag("--no-verify", noVerify, "skip reading the destination back at the end");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e, out, err);
    return code == 0 ? 0 : int(kExitUsage);
  }

  options.hoursPerFile = parseHoursPerFile(hours);
  options.defaultFacility = static_cast<std::uint8_t>(parseFacility(facility));
  options.verify = !noVerify;
  try {
    options.zone = zoneName.empty() ? syslog::machineTimeZone() : syslog::findTimeZone(zoneName);
  } catch (const std::exception& e) {
    if (zoneName.empty()) {
      err << "The machine's time zone is not known (" << e.what()
          << "); name one with --time-zone.\n";
    } else {
      err << "--time-zone: unknown time zone '" << zoneName << "': " << e.what() << "\n";
    }
    return int(kExitUsage);
  }
  return options;
}

}  // namespace migrel
