#include "conversion/source/source_open.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>

#include "conversion/source/source_folder.h"
#include "legacy/syslog_sources.h"
#include "model/printable_text.h"

namespace migrel {

std::string openSourceStorage(CZRStorageSQLITE& storage, const std::filesystem::path& folder) {
  storage.folder = StorageFolderText(folder.u16string());
  // A wait of up to the storage's limit is said, so that a start that seems
  // to hang tells why.
  if (!storage.lockWait.onWait) {
    const std::chrono::milliseconds limit = storage.lockWait.limit;
    // Read live, the server's commits are waited for all the time: a
    // debug line, not a warning.
    const spdlog::level::level_enum level =
        storage.live ? spdlog::level::debug : spdlog::level::warn;
    storage.lockWait.onWait = [limit, level](const std::string& file) {
      spdlog::log(level, "Waiting for {}: another process holds its lock (for at most {:g} s)",
                  migrel::printableText(file), static_cast<double>(limit.count()) / 1000);
    };
  }
  if (std::string problem = sourceFolderProblem(folder); !problem.empty()) return problem;
  const std::uint32_t status = storage.Open();
  if (static_cast<std::int16_t>(status & 0xFFFF) == 0) {
    for (const auto& [file, why] : storage.FilesOpenToWriters()) {
      spdlog::warn(
          "{} is read without the lock that keeps other processes from writing it ({}): a syslog "
          "server started during the run would go unnoticed; keep it stopped until the run ends",
          migrel::printableText(file), why);
    }
    return {};
  }
  return sourceOpenFailure(storage, status);
}

std::string sourceOpenFailure(const CZRStorageSQLITE& storage, std::uint32_t status) {
  if (!storage.OpenFailure().empty()) return storage.OpenFailure();
  return fmt::format("status 0x{:08X}", status);
}

std::int64_t countSourceMessages(CZRStorage& storage) {
  std::int64_t total = 0;
  for (int bank = 0; bank < CZRStorage::kBankCount; ++bank) {
    const std::int64_t count = storage.CountMessages(1u << bank);
    if (count < 0) return -1;
    total += count;
  }
  return total;
}

std::vector<SyslogSource> readSources(CZRStorage& storage) {
  CSyslogSources sources({.locking = true});
  storage.LoadSources(sources);
  std::vector<SyslogSource> all;
  std::int32_t changeCount = 0;
  sources.GetAll(all, changeCount);
  // The container lists the source read last first.
  std::reverse(all.begin(), all.end());
  return all;
}

}  // namespace migrel
