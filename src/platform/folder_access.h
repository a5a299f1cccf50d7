// Whether this process may change the entries of a folder, asked before a
// dry run promises that a conversion could create or empty it.
#pragma once

#include <filesystem>

namespace migrel {

// True when this process may create and remove entries in the existing
// folder `folder` by its own rights (write and search permission on POSIX).
// False for a folder it may not change and for anything that cannot be
// examined. A guess by permissions only: a read-only mount or a full disk
// still fail at the first write.
bool mayChangeEntries(const std::filesystem::path& folder);

}  // namespace migrel
