#include "platform/machine_zone.h"

namespace migrel {

std::string machineZoneSetting() {
  // The settings hold a Windows zone name, which the time-zone library maps
  // to a zone of its database; that name says nothing more to the reader.
  return "the zone set in Windows";
}

}  // namespace migrel
