// Where the running program's executable lies: data the program carries
// (the zone database on Windows) is found beside it.
#pragma once

#include <filesystem>

namespace migrel {

// The folder of the running executable; empty when the system cannot say.
std::filesystem::path programFolder();

}  // namespace migrel
