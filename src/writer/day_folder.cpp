#include "writer/day_folder.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "platform/entry_kind.h"
#include "text/utf8.h"
#include "writer/storage_layout.h"
#include "writer/storage_time.h"
#include "writer/writer_log.h"

namespace migrel {

namespace fs = std::filesystem;

void DayFolder::configure(const fs::path& storageFolder, std::uint8_t hoursPerFile,
                          const HeldFolder* held) {
  storageFolder_ = storageFolder;
  held_ = held;
  configuredHoursPerFile_ = hoursPerFile;
  leave();
}

void DayFolder::leave() {
  day_.reset();
  path_.clear();
  hoursPerFile_ = configuredHoursPerFile_;
  paths_.publishFolder({});
}

bool DayFolder::enter(std::int32_t day) {
  if (day_ == day) return true;
  leave();

  const fs::path folder = storageFolder_ / dayFolderName(day);
  // Published before the folder is looked at: retention removes it only
  // before this point, and then it is created afresh below.
  paths_.publishFolder(folder);
  const char* line;
  const EntryKind kind = entryKindOf(folder, false);
  if (held_ && !held_->isStillAtItsPath()) {
    // Whatever the path leads to now is not the storage: refused, named, by
    // the data file's opening.
    line = "[Writer] Storage folder has been replaced; the folder is not used (hpf={}): {}";
  } else if (kind == EntryKind::Folder) {
    hoursPerFile_ = readHoursPerFile(folder);
    line = "[Writer] Folder has been opened (hpf={}): {}";
  } else if (kind != EntryKind::Missing) {
    // Not entered through: a link, or a file in the folder's place. The data
    // file's opening refuses it, naming it, as the failure of that file.
    line = "[Writer] Folder is not a folder and is not used (hpf={}): {}";
  } else if (const std::error_code ec = files_.createFolderBelow(held_, folder)) {
    paths_.publishFolder({});
    reportWriterFailure(fmt::format("Failed to create folder: {}. Error {}: {}", toUtf8(folder),
                                    ec.value(), ec.message()));
    return false;
  } else if (entryKindOf(folder, false) != EntryKind::Folder) {
    line = "[Writer] Folder is not a folder and is not used (hpf={}): {}";
  } else if (held_ && !held_->isStillAtItsPath()) {
    // Replaced while the folder was created: no hpf file through the path.
    line = "[Writer] Storage folder has been replaced; the folder is not used (hpf={}): {}";
  } else {
    // A failed write leaves no usable file, and the read then gives 24.
    writeHoursPerFile(folder, configuredHoursPerFile_, files_, held_);
    hoursPerFile_ = readHoursPerFile(folder);
    line = "[Writer] Folder has been created (hpf={}): {}";
  }
  path_ = folder;
  spdlog::debug(fmt::runtime(line), hoursPerFile_, toUtf8(path_));
  day_ = day;
  return true;
}

std::int32_t DayFolder::dayOf(std::int32_t hour) {
  return static_cast<std::int32_t>(floorDiv(hour, 24));
}

std::int32_t DayFolder::periodStart(std::int32_t hour, std::uint8_t hoursPerFile) {
  const std::int64_t midnight = static_cast<std::int64_t>(dayOf(hour)) * 24;
  return static_cast<std::int32_t>(midnight + (hour - midnight) / hoursPerFile * hoursPerFile);
}

}  // namespace migrel
