#include "platform/data_folder.h"

namespace syslog {

std::filesystem::path commonDataFolder() {
  return "/var/lib";
}

}  // namespace syslog
