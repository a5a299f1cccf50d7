#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "model/time_zone.h"
#include "text/utf8.h"

namespace migrel {
namespace {

// The variant holds the parsed command line when a run should go ahead, and an exit code when the
// program should end at once, be it after help or a usage error.
struct Parsed {
  std::variant<CommandLine, int> result;
  std::string out, err;
};

Parsed parse(std::vector<const char*> args) {
  // The parser gets an argv whose first entry is the program name, so the tests list only what
  // follows it; an empty list still arrives as a count of 1. No null pointer follows the last
  // entry, so the count is the only bound.
  args.insert(args.begin(), "migrel");
  std::ostringstream out, err;
  auto result = parseCommandLine(static_cast<int>(args.size()), args.data(), out, err);
  return {result, out.str(), err.str()};
}

TEST(CommandLine, DefaultsAndEveryOption) {
  Parsed p = parse({"convert"});
  ASSERT_TRUE(std::holds_alternative<CommandLine>(p.result)) << p.err;
  const auto& d = std::get<CommandLine>(p.result).options;
#ifdef _WIN32
  EXPECT_EQ(migrel::toUtf8(d.source), "C:\\ProgramData\\Tarvelle\\Storage");
  EXPECT_EQ(migrel::toUtf8(d.destination), "C:\\ProgramData\\SyslogStorage");
#else
  EXPECT_EQ(migrel::toUtf8(d.source), "/var/lib/Tarvelle/Storage");
  EXPECT_EQ(migrel::toUtf8(d.destination), "/var/lib/SyslogStorage");
#endif
  EXPECT_EQ(d.hoursPerFile, 24);
  EXPECT_EQ(d.defaultFacility, 16);
  // Tests run with TZ=UTC (a link to Etc/UTC in the text database Windows
  // carries, a zone of its own in Linux's).
  EXPECT_EQ(d.zone, migrel::findTimeZone("UTC"));
  EXPECT_TRUE(d.verify);
  EXPECT_FALSE(d.yes);
  EXPECT_FALSE(d.live);

  p = parse({"convert", "-s", "/src", "-d", "/dst", "--hours-per-file", "6", "--default-facility",
             "kernel", "--time-zone", "Europe/Berlin", "-y", "-q", "--no-verify"});
  ASSERT_TRUE(std::holds_alternative<CommandLine>(p.result)) << p.err;
  const auto& o = std::get<CommandLine>(p.result).options;
  EXPECT_EQ(migrel::toUtf8(o.source), "/src");
  EXPECT_EQ(migrel::toUtf8(o.destination), "/dst");
  EXPECT_EQ(o.hoursPerFile, 6);
  EXPECT_EQ(o.defaultFacility, 0);
  EXPECT_EQ(o.zone->name(), "Europe/Berlin");
  EXPECT_TRUE(o.yes);
  EXPECT_TRUE(o.quiet);
  EXPECT_FALSE(o.verify);

  // --live reaches convert and check alike: check predicts what convert does.
  for (const char* command : {"convert", "check"}) {
    SCOPED_TRACE(command);
    p = parse({command, "--live"});
    ASSERT_TRUE(std::holds_alternative<CommandLine>(p.result)) << p.err;
    EXPECT_TRUE(std::get<CommandLine>(p.result).options.live);
  }
}

TEST(CommandLine, UsageErrorsNameTheValue) {
  struct Case {
    std::vector<const char*> args;
    const char* mentioned;
  };
  const Case cases[] = {
      {{"convert", "--hours-per-file", "5"}, "5"},
      {{"convert", "--hours-per-file", "0"}, "0"},
      {{"convert", "--hours-per-file", ""}, "--hours-per-file"},
      {{"convert", "--hours-per-file", "0x18"}, "0x18"},
      {{"convert", "--hours-per-file", "+6"}, "+6"},
      {{"convert", "--hours-per-file", "6.0"}, "6.0"},
      // A leading zero is no way to write a number: refused, saying so.
      {{"convert", "--hours-per-file", "012"},
       "'012' (a number is written without a leading zero)"},
      {{"convert", "--hours-per-file", "06"}, "'06' (a number is written without a leading zero)"},
      {{"check", "--hours-per-file", "024"}, "'024' (a number is written without a leading zero)"},
      {{"convert", "--hours-per-file", " 6"}, "' 6'"},
      {{"convert", "--default-facility", "007"},
       "'007' (a number is written without a leading zero)"},
      {{"check", "--default-facility", "016"},
       "'016' (a number is written without a leading zero)"},
      {{"convert", "--default-facility", "00"},
       "'00' (a number is written without a leading zero)"},
      {{"convert", "--default-facility", "+3"}, "'+3'"},
      {{"convert", "--time-zone", ""}, "--time-zone"},
      {{"convert", "-s", ""}, "--source"},
      {{"convert", "-d", ""}, "--destination"},
      {{"convert", "--default-facility", "24"}, "24"},
      {{"convert", "--default-facility", "Unknown"}, "Unknown"},
      {{"convert", "--time-zone", "Mars/Olympus"}, "Mars/Olympus"},
      {{"convert", "--bogus"}, "--bogus"},
      {{}, "subcommand"},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<int>(p.result)) << c.mentioned;
    EXPECT_EQ(std::get<int>(p.result), kExitUsage) << c.mentioned;
    EXPECT_NE(p.err.find(c.mentioned), std::string::npos) << p.err;
  }
}

TEST(CommandLine, HelpAndVersionExitCleanly) {
  Parsed help = parse({"--help"});
  // Help and version also end in the int alternative, but with 0 and their text on the output
  // stream.
  EXPECT_EQ(std::get<int>(help.result), 0);
  EXPECT_NE(help.out.find("convert"), std::string::npos);
  Parsed convertHelp = parse({"convert", "--help"});
  EXPECT_EQ(std::get<int>(convertHelp.result), 0);
  EXPECT_NE(convertHelp.out.find("--hours-per-file"), std::string::npos);
  Parsed version = parse({"--version"});
  EXPECT_EQ(std::get<int>(version.result), 0);
  EXPECT_NE(version.out.find("migrel "), std::string::npos);
}

TEST(CommandLine, FacilityByCodeOrDefaultName) {
  EXPECT_EQ(parseFacility("0"), 0);
  EXPECT_EQ(parseFacility("23"), 23);
  EXPECT_EQ(parseFacility("local7"), 23);
  EXPECT_EQ(parseFacility("security/authorization"), 4);  // shared name: lower code
  EXPECT_EQ(parseFacility("clock daemon"), 9);
  EXPECT_EQ(parseFacility("-1"), -1);
  EXPECT_EQ(parseFacility("16x"), -1);
  EXPECT_EQ(parseFacility(""), -1);
  EXPECT_EQ(parseFacility("Unknown"), -1);  // 24..31 are no choice
  EXPECT_EQ(parseFacility("07"), -1);
  EXPECT_EQ(parseFacility("00"), -1);
  EXPECT_EQ(parseFacility("99999999999"), -1);
}

TEST(CommandLine, HoursPerFileArePlainDecimals) {
  EXPECT_EQ(parseHoursPerFile("1"), 1);
  EXPECT_EQ(parseHoursPerFile("12"), 12);
  EXPECT_EQ(parseHoursPerFile("24"), 24);
  EXPECT_EQ(parseHoursPerFile("012"), -1);
  EXPECT_EQ(parseHoursPerFile("01"), -1);
  EXPECT_EQ(parseHoursPerFile("0"), -1);
  EXPECT_EQ(parseHoursPerFile("99999999999"), -1);
}

}  // namespace
}  // namespace migrel
