// migrel-live-writer: writes into the banks of a 5.x storage as its running
// syslog server does, until a stop file appears or for a number of seconds,
// and then prints what it measured (see ServerWriter): the numbers the
// benchmark of convert --live reports.
#include <CLI/CLI.hpp>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <thread>

#include "live_writer/server_writer.h"

namespace {

// The ticks (100 ns since 1601) of now: a server stamps its messages so.
std::int64_t ticksNow() {
  constexpr std::int64_t kTicksTo1970 = 116444736000000000;
  const auto since1970 = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return kTicksTo1970 + since1970.count() * 10;
}

double milliseconds(std::chrono::nanoseconds d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("Writes into a 5.x storage's banks as its running syslog server does.");
  migrel::tools::ServerWriterSettings settings;
  std::string folder;
  std::string banks = "warnings.bank,info.bank";
  std::string stopFile;
  double seconds = 0;
  int busyTimeoutMs = 2000;
  app.add_option("--folder", folder, "the 5.x storage folder")->required();
  app.add_option("--banks", banks, "bank files to write, separated by commas")
      ->capture_default_str();
  app.add_option("--rate", settings.perSecond, "messages per second over all banks (0: flat out)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--stop-file", stopFile, "stop once this file exists");
  app.add_option("--seconds", seconds, "stop after this many seconds")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--busy-timeout-ms", busyTimeoutMs, "the writer's busy timeout")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  CLI11_PARSE(app, argc, argv);
  if (stopFile.empty() == (seconds == 0)) {
    std::cerr << "give either --stop-file or --seconds\n";
    return 2;
  }
  settings.folder = folder;
  std::stringstream names(banks);
  for (std::string name; std::getline(names, name, ',');) settings.banks.push_back(name);
  settings.firstTime = ticksNow();
  settings.busyTimeout = std::chrono::milliseconds(busyTimeoutMs);
  try {
    migrel::tools::ServerWriter writer(settings);
    const auto began = std::chrono::steady_clock::now();
    writer.start();
    // Polled, not waited on: the stop file comes from another program.
    while (seconds > 0
               ? std::chrono::steady_clock::now() - began < std::chrono::duration<double>(seconds)
               : !std::filesystem::exists(stopFile)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const migrel::tools::ServerWriterFigures f = writer.stop();
    const double ran =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::cout << "inserted " << f.inserted << "\n"
              << "seconds " << ran << "\n"
              << "busy " << f.busy << "\n"
              << "failed " << f.failed << "\n"
              << "longest_wait_ms " << milliseconds(f.longestWait) << "\n"
              << "longest_insert_ms " << milliseconds(f.longestInsert) << "\n";
    if (!f.firstFailure.empty()) std::cerr << "first failure: " << f.firstFailure << "\n";
    return f.busy + f.failed == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
