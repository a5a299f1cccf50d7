/*
 * Gives a fixed path without checking that it exists.
 */
#include "platform/data_folder.h"

namespace migrel {

std::filesystem::path commonDataFolder() {
  return "/var/lib";
}

}  // namespace migrel
