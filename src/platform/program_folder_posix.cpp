/*
 * Resolves the process's own /proc link and returns the target's parent folder.
 */
#include "platform/program_folder.h"

namespace migrel {

std::filesystem::path programFolder() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : executable.parent_path();
}

}  // namespace migrel
