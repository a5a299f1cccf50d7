// Opening the 5.x storage of a source folder, as the conversion and its dry
// run both do it, so that `check` says what `convert` would.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "legacy/czr_storage_sqlite.h"
#include "legacy/syslog_source.h"

namespace migrel {

// Points `storage` (closed) at `folder` and opens it; a wait for a lock that
// another process holds on one of its files, and a file read without being
// kept from writers, are logged as warnings. A folder that holds no
// 5.x storage to open is named as such before anything is opened
// (sourceFolderProblem). Empty when the storage is open; otherwise the one
// line that says why it is not (sourceOpenFailure), and `storage` is closed.
std::string openSourceStorage(CZRStorageSQLITE& storage, const std::filesystem::path& folder);

// The line that says why `storage` did not open with `status` (the status
// word its Open returned, not 0): the file and the cause the storage noted,
// or the status word itself when it noted none.
std::string sourceOpenFailure(const CZRStorageSQLITE& storage, std::uint32_t status);

// The messages the open `storage` holds by its banks' counters; -1 when a
// bank has none (the total is then unknown).
std::int64_t countSourceMessages(CZRStorage& storage);

// The syslog sources of the open `storage`, in the order they were read
// (the order their originators are planned in: planOriginators).
std::vector<SyslogSource> readSources(CZRStorage& storage);

}  // namespace migrel
