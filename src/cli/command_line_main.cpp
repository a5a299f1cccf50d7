#include "cli/command_line_main.h"

#include <spdlog/cfg/env.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/check_command.h"
#include "cli/cli_options.h"
#include "cli/convert_command.h"
#include "cli/info_command.h"
#include "platform/console_text.h"
#include "platform/program_arguments.h"
#include "platform/terminal.h"

namespace migrel {

int commandLineMain(int argc, char** argv, FileSystem& files) {
  // Nothing reads SQLite's memory statistics; keeping them takes a process-wide
  // mutex on every allocation of every connection, on both conversion threads.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  // Log lines go to stderr so that stdout carries only the results and summary.
  spdlog::set_default_logger(spdlog::stderr_color_mt("migrel"));
  spdlog::set_level(spdlog::level::info);
  spdlog::cfg::load_env_levels();
  // Output that cannot be written is reported and fails the command; it
  // never ends a conversion halfway through.
  migrel::keepRunningOnClosedPipes();

  // Everything the program prints is UTF-8, and so is every argument: a
  // folder named outside the console's code page arrives and shows whole.
  const migrel::ConsoleText consoleText;
  std::vector<std::string> arguments = migrel::programArguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  auto parsed =
      parseCommandLine(static_cast<int>(arguments.size()), pointers.data(), std::cout, std::cerr);
  if (const int* code = std::get_if<int>(&parsed)) return *code;
  const auto& line = std::get<CommandLine>(parsed);
  if (!line.logLevel.empty()) spdlog::set_level(spdlog::level::from_str(line.logLevel));

  switch (line.command) {
    case Command::Check:
      return runCheck(line.options, line.json, std::cout, std::cerr);
    case Command::Info:
      return runInfo(line.folder, line.options.zone, line.json, std::cout, std::cerr);
    case Command::Convert:
      break;
  }
  const bool interactive = migrel::isTerminal(migrel::StandardStream::Input);
  const bool progress = !line.options.quiet && migrel::isTerminal(migrel::StandardStream::Error);
  return runConvert(line.options, interactive, progress, std::cin, std::cout, std::cerr, files);
}

}  // namespace migrel
