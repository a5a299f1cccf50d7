#include <filesystem>
#include <system_error>

#include "platform/machine_zone.h"

namespace migrel {

std::string machineZoneSetting() {
  // The system's zone is the zone file /etc/localtime links to.
  std::error_code ec;
  const std::filesystem::path target = std::filesystem::read_symlink("/etc/localtime", ec);
  return ec ? std::string("/etc/localtime is no link to a zone")
            : "/etc/localtime -> " + target.string();
}

}  // namespace migrel
