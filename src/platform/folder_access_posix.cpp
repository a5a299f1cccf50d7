/*
 * Asks access() for both permissions together, judged by the process's real user and group.
 */
#include <unistd.h>

#include "platform/folder_access.h"

namespace migrel {

bool mayChangeEntries(const std::filesystem::path& folder) {
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace migrel
