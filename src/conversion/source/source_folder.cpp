#include "conversion/source/source_folder.h"

#include <fmt/format.h>

#include "text/utf8.h"

namespace migrel {

namespace fs = std::filesystem;

std::string sourceFolderProblem(const fs::path& folder) {
  const std::string text = migrel::toUtf8(folder);
  std::error_code ec;
  const fs::file_status status = fs::status(folder, ec);
  if (ec == std::errc::filename_too_long) {
    return "The source storage folder's path is too long for the system: " + text;
  }
  if (!fs::exists(status)) return "The source storage folder does not exist: " + text;
  if (!fs::is_directory(status)) return "The source storage folder is not a folder: " + text;
  // A dangling link or any other entry of that name is left to the opening,
  // which names what it found there.
  const fs::file_status common = fs::symlink_status(folder / "common.bank", ec);
  if (ec == std::errc::filename_too_long) {
    return fmt::format("{}: the path of its common.bank is too long for the system", text);
  }
  if (!fs::exists(common)) {
    return fmt::format("{} holds no 5.x storage: common.bank is missing", text);
  }
  return {};
}

}  // namespace migrel
