// Opening a database only to look at it: no file is created and no byte of
// the database or of its companions changes.
//
// A plain read-only connection is not enough for that: on a database in WAL
// mode it creates the "-wal" and "-shm" files when they are missing, and it
// writes into an existing "-shm". So the way of opening depends on what lies
// beside the file:
//   rollback journal (header byte 18 = 1)  mode=ro
//   WAL without a "-wal" file, or empty    immutable=1 (everything is in the file)
//   WAL with "-wal" and "-shm"             mode=ro, readonly_shm=1 (the index is
//                                          read, or rebuilt in private memory)
//   WAL with "-wal" but no "-shm"          refused: reading the log would create it
#pragma once

#include <filesystem>
#include <string>

#include "sqlite/sqlite_database.h"

namespace syslog {

// Opens `file` as above. On failure returns an empty handle and sets `why`
// to a text naming the reason (without the file name).
SqliteDatabase openUntouched(const std::filesystem::path& file, std::string& why);

// Opens `file` read-only as immutable: no lock, no companion file, and its
// "-wal" file is never looked at. Right only for a file that holds every row
// by itself (no "-wal" or an empty one); what another connection changes
// meanwhile may be read torn, and it is never blocked by this connection.
// On failure returns an empty handle and sets `why` as above.
SqliteDatabase openImmutable(const std::filesystem::path& file, std::string& why);

}  // namespace syslog
