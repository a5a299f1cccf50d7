// migrel-make-legacy: writes a 5.x syslog storage with a realistic mix of
// sources and messages, deterministic for a seed.
//
//   migrel-make-legacy --folder DIR [--sources N] [--messages M]
//                      [--from YYYY-MM-DD] [--days D] [--seed S]
//
// The messages are spread over D days from 00:00 UTC of the --from date.
// The folder must not hold a storage already.
#include <date/date.h>
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "legacy/czr_storage_sqlite.h"
#include "make_legacy/message_mix.h"
#include "model/time_scale.h"

namespace migrel {

namespace {

// Turns command-line options into a new log storage filled with generated messages. The options
// and the date range are checked first, then the folder is made and searched for bank files, so a
// rejected request changes no storage. After that the order is fixed: create the storage, open it
// for writing, save the sources, add the messages in chunks, close. MessageMix makes the messages
// one by one from the settings and the seed, and the same records are refilled for each chunk.
constexpr std::size_t kChunk = 20000;  // messages per AddMessages call

// Midnight UTC of a "YYYY-MM-DD" date in legacy ticks; false when invalid.
bool ParseDate(const std::string& text, std::int64_t& ticks) {
  int y = 0;
  unsigned m = 0;
  unsigned d = 0;
  char tail = 0;
  // The trailing %c rejects leftover text: "2024-03-24" converts three fields, while "2024-03-24x"
  // converts four and fails. Shorter fields such as "2024-3-4" pass.
  if (std::sscanf(text.c_str(), "%4d-%2u-%2u%c", &y, &m, &d, &tail) != 3) return false;
  const date::year_month_day day{date::year{y}, date::month{m}, date::day{d}};
  // The scan checks only the shape; this refuses dates that don't exist, such as 2023-02-29. On
  // failure, ticks is left untouched.
  if (!day.ok()) return false;
  const auto seconds = date::sys_days{day}.time_since_epoch() / std::chrono::seconds(1);
  // The offset is in microseconds, so it must be added before scaling to ticks. For 2024-03-24 the
  // seconds are 19806 days * 86400 = 1711238400. Dates before 1601 come out negative, which Main
  // relies on to refuse them.
  ticks = (static_cast<std::int64_t>(seconds) * migrel::kMicrosecondsPerSecond +
           migrel::kLegacyEpochOffsetUs) *
          migrel::kTicksPerMicrosecond;
  return true;
}

}  // namespace

// The program, inside the project's namespace; main() only calls it.
int Main(int argc, char** argv) {
  CLI::App app{"Writes a 5.x syslog storage with sources and messages in all five banks."};
  std::string folder;
  std::int32_t sources = 40;
  std::int64_t messages = 200000;
  std::string from = "2024-03-24";
  std::int32_t days = 14;
  std::uint64_t seed = 1;
  app.add_option("--folder", folder, "storage folder to create (must hold no storage)")->required();
  app.add_option("--sources", sources, "number of sources")
      ->check(CLI::Range(1, migrel::make_legacy::kMaxSources));
  app.add_option("--messages", messages, "number of messages")
      ->check(CLI::Range(std::int64_t{0}, std::int64_t{1000000000}));
  app.add_option("--from", from, "first day, YYYY-MM-DD (messages start at 00:00 UTC)");
  app.add_option("--days", days, "number of days the messages cover")->check(CLI::Range(1, 36500));
  app.add_option("--seed", seed, "seed of the deterministic mix");
  // Zero means "not given": the range check starts at 1, so a user can't enter it. If both stay
  // zero, MessageMix writes its usual mix.
  std::int64_t bodyMin = 0;
  std::int64_t bodyMax = 0;
  app.add_option("--body-bytes", bodyMin,
                 "instead of the usual mix, bodies of filler text of at least this many bytes")
      ->check(CLI::Range(std::int64_t{1}, std::int64_t{100000000}));
  app.add_option("--body-bytes-max", bodyMax,
                 "with --body-bytes: the largest body (default: --body-bytes)")
      ->check(CLI::Range(std::int64_t{1}, std::int64_t{100000000}))
      ->needs("--body-bytes");
  // On --help or a bad option this returns from Main with the exit code CLI11 chooses.
  CLI11_PARSE(app, argc, argv);

  // This has to come before the comparison below, or --body-bytes alone would fail with a maximum
  // of 0. With --body-bytes 500 both limits become 500.
  if (bodyMin > 0 && bodyMax == 0) bodyMax = bodyMin;
  if (bodyMax < bodyMin) {
    std::fprintf(stderr, "migrel-make-legacy: --body-bytes-max %lld is below --body-bytes %lld\n",
                 static_cast<long long>(bodyMax), static_cast<long long>(bodyMin));
    return 2;
  }
  std::int64_t firstTick = 0;
  if (!ParseDate(from, firstTick)) {
    std::fprintf(stderr, "migrel-make-legacy: --from: not a date YYYY-MM-DD: %s\n", from.c_str());
    return 2;
  }
  // A message reference packs the time into 61 bits, and times count from
  // 1601: outside that range the storage could not hold the messages' times.
  constexpr std::int64_t kTimeLimit = std::int64_t{1} << 60;
  // The end of the range is tested as well as its start, because a valid first day can still run
  // past the limit.
  if (firstTick < 0 ||
      firstTick + static_cast<std::int64_t>(days) * migrel::kTicksPerDay >= kTimeLimit) {
    std::fprintf(stderr,
                 "migrel-make-legacy: --from %s with --days %d lies outside the times a 5.x "
                 "storage can hold (1601 to about 5000)\n",
                 from.c_str(), days);
    return 2;
  }
  const std::filesystem::path dir(folder);
  std::error_code ec;
  // A folder that already exists is no error here.
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "migrel-make-legacy: cannot create %s: %s\n", folder.c_str(),
                 ec.message().c_str());
    return 1;
  }
  // One matching name is enough to stop. This must run before CreateOrUpgrade, so that an existing
  // storage is left alone.
  for (const char* name :
       {"common.bank", "errors.bank", "warnings.bank", "notices.bank", "info.bank", "debug.bank"}) {
    if (std::filesystem::exists(dir / name)) {
      std::fprintf(stderr, "migrel-make-legacy: %s already holds a storage (%s)\n", folder.c_str(),
                   name);
      return 1;
    }
  }

  const auto started = std::chrono::steady_clock::now();
  CZRStorageSQLITE storage;
  try {
    storage.folder = StorageFolderText(dir.u16string());  // throws on invalid UTF-8
  } catch (const std::exception&) {
    std::fprintf(stderr, "migrel-make-legacy: the folder name is not valid UTF-8: %s\n",
                 folder.c_str());
    return 1;
  }
  if (const std::uint32_t status = storage.CreateOrUpgrade(); status != 0) {
    std::fprintf(stderr, "migrel-make-legacy: cannot create the storage in %s (status 0x%08X)\n",
                 folder.c_str(), status);
    return 1;
  }
  storage.writable = true;
  if (const std::uint32_t status = storage.Open(); status != 0) {
    std::fprintf(stderr, "migrel-make-legacy: cannot open the storage in %s (status 0x%08X)\n",
                 folder.c_str(), status);
    return 1;
  }
  // Ids run from 1 to sources, the same range MessageMix::Next draws from, so each message refers
  // to a saved source. The draw favours low Ids: with 40 sources, about half the messages come
  // from Ids 1 to 10.
  for (std::int32_t id = 1; id <= sources; ++id) {
    if (const std::uint32_t status = storage.SaveSource(migrel::make_legacy::MakeSource(id));
        status != 0) {
      std::fprintf(stderr, "migrel-make-legacy: cannot write source %d (status 0x%08X)\n", id,
                   status);
      return 1;
    }
  }

  migrel::make_legacy::MixSettings settings;
  settings.firstTick = firstTick;
  // The mix divides this length by the message count to space the times: 14 days over 200000
  // messages gives one about every 6 seconds.
  settings.rangeTicks = static_cast<std::int64_t>(days) * migrel::kTicksPerDay;
  settings.messages = messages;
  settings.sources = sources;
  settings.bodyBytesMin = bodyMin;
  settings.bodyBytesMax = bodyMax;
  migrel::make_legacy::MessageMix mix(settings, seed);
  // Sized once and never resized, so the pointers collected below stay valid.
  std::vector<LegacyMessage> chunk(kChunk);
  std::vector<LegacyMessage*> pointers;
  pointers.reserve(kChunk);
  std::array<std::int64_t, CZRStorage::kBankCount> perBank{};
  // The inner loop advances done, so the last chunk may be short: 50000 messages go out as 20000,
  // 20000 and 10000. With zero messages Next is never called.
  for (std::int64_t done = 0; done < messages;) {
    // Without this, messages of the previous chunk would be added again.
    pointers.clear();
    for (std::size_t i = 0; i < kChunk && done < messages; ++i, ++done) {
      mix.Next(chunk[i]);
      // Next derives the bank from the severity: severities 0 to 3 count in entry 0, severity 6 in
      // entry 3. The summary relies on this order.
      ++perBank[static_cast<std::size_t>(LegacyBankOf(chunk[i].ref))];
      pointers.push_back(&chunk[i]);
    }
    // Chunks added before a failure are not removed, and bank files left behind make a later run
    // refuse the folder.
    if (const std::uint32_t status = storage.AddMessages(pointers); status != 0) {
      std::fprintf(stderr, "migrel-make-legacy: writing messages failed (status 0x%08X)\n", status);
      return 1;
    }
  }
  storage.Close();

  // Measured after Close, so the time covers creating, filling and closing the storage.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  fmt::print(
      "migrel-make-legacy: {} messages (errors {}, warnings {}, notices {}, info {}, debug {}) "
      "from {} sources, {} days from {}, seed {}, into {} in {:.1f} s\n",
      messages, perBank[0], perBank[1], perBank[2], perBank[3], perBank[4], sources, days, from,
      seed, folder, seconds);
  return 0;
}

}  // namespace migrel

int main(int argc, char** argv) {
  return migrel::Main(argc, argv);
}
