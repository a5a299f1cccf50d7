// Where the system keeps data shared by all users: the storages' default
// folders lie below it.
#pragma once

#include <filesystem>

namespace migrel {

// The common application data folder: /var/lib on Linux (data shared by all
// users of the machine); the ProgramData folder on Windows.
std::filesystem::path commonDataFolder();

}  // namespace migrel
