#include "conversion/job/conversion_request.h"

namespace migrel {

std::uint8_t hoursPerFileFor(int hoursPerFileItem) {
  // Only the item's low byte is the choice; a value the layout cannot divide
  // a day into falls back to whole days.
  const auto hours = static_cast<std::uint8_t>(hoursPerFileItem & 0xFF);
  switch (hours) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 8:
    case 12:
      return hours;
    default:
      return 24;
  }
}

std::filesystem::path defaultSourceFolder(const std::filesystem::path& dataFolder) {
  if (dataFolder.empty()) return {};
  return dataFolder / "Tarvelle" / "Storage";
}

std::filesystem::path defaultDestinationFolder(const std::filesystem::path& dataFolder) {
  if (dataFolder.empty()) return {};
  return dataFolder / "SyslogStorage";
}

}  // namespace migrel
