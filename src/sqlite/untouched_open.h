// Opening a database only to look at it: no file is created and no byte of
// the database or of its companions changes.
//
// A plain read-only connection is not enough for that: on a database in WAL
// mode it creates the "-wal" and "-shm" files when they are missing, and it
// writes into an existing "-shm". So the way of opening depends on what lies
// beside the file:
//   0 bytes                                immutable=1 (a plain open deletes a
//                                          "-wal" beside an empty file)
//   rollback journal (header byte 18 = 1)  mode=ro
//   WAL without a "-wal" file, or empty    immutable=1 (everything is in the file)
//   WAL with "-wal" and "-shm"             mode=ro, readonly_shm=1 (the index is
//                                          read, or rebuilt in private memory)
//   WAL with "-wal" but no "-shm"          refused: reading the log would create it
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "sqlite/bounded_busy_wait.h"
#include "sqlite/source_connection.h"
#include "sqlite/sqlite_database.h"

namespace migrel {

// Opens `file` as above. On failure returns an empty handle and sets `why`
// to a text naming the reason (without the file name).
SqliteDatabase openUntouched(const std::filesystem::path& file, std::string& why);

// Opens `file` read-only as immutable: no lock, no companion file, and its
// "-wal" file is never looked at. Right only for a file that holds every row
// by itself (no "-wal" or an empty one); what another connection changes
// meanwhile may be read torn, and it is never blocked by this connection.
// The connection runs in SQLite's multi-thread mode (no mutex of its own):
// one thread at a time uses it. On failure returns an empty handle and sets
// `why` as above.
SqliteDatabase openImmutable(const std::filesystem::path& file, std::string& why);

// Opens `file` read-only for a reader that must leave it and its companions
// byte for byte as they are, also where openUntouched refuses (a log holding
// rows beside which no "-shm" lies: a copy, a read-only mount), and that
// reads it while another program (the 5.x syslog server) may want to write
// it. `flags` are added to the opening flags (e.g. SQLITE_OPEN_FULLMUTEX).
//   a path too long for SQLite            refused, saying so
//   not a regular file                    refused (a FIFO would block the open)
//   0 bytes                               immutable=1, as openUntouched
//   rollback journal, being written       refused, naming the process: another
//                                         process holds a writer's lock
//   rollback journal                      mode=ro, and a read transaction is
//                                         begun and held until the connection
//                                         closes: every read sees the one state
//                                         of the opening, and no writer can
//                                         commit meanwhile
//   rollback journal, hot                 refused (kInterruptedTransactionProblem):
//                                         it holds an interrupted transaction
//   WAL, in use by another process        refused, naming the process: reading
//                                         along would mean sharing its "-shm"
//   WAL without a "-wal" file, or empty   immutable=1
//   WAL with a "-wal" holding frames      no lock of SQLite's (the lock-free VFS)
//                                         in exclusive locking mode, which keeps
//                                         the log's index in private memory, and
//                                         no checkpoint on close: the log is
//                                         read, no "-shm" is opened or created
// A WAL-mode file is read without SQLite's locks, which is safe only while
// no other connection uses it: the connection holds an exclusive lock on
// the file's lock bytes instead (SQLite's PENDING, RESERVED and SHARED
// bytes), so that no other connection, of any process, can start reading
// it, as every writer must first. Where that lock cannot be taken (the file
// cannot be opened for writing: a read-only mount, no write permission;
// nothing is ever written) the file is read without it, and
// SourceConnection::openToWriters says why.
//
// "In use" means that another process holds a lock of SQLite's on the file or
// its "-shm". A lock that another connection holds for a moment (a commit)
// is waited for as `wait` says; one held longer fails the opening with
// kLockHeldProblem. Never call it for a file that a connection of this
// process holds locked (see otherLockHolder).
SourceConnection openUntouchedIfUnused(const std::filesystem::path& file, int flags,
                                       std::string& why, const LockWait& wait = {});

// Opens `file` read-only for a reader that reads along with the program
// that still writes it (the 5.x syslog server running), through SQLite's own
// locking: the connection holds no transaction of its own, so each read is a
// read transaction that ends with it (its statements reset), and the writer
// waits for the reader only while a read runs.
//   a path too long for SQLite            refused, as openUntouchedIfUnused
//   not a regular file                    refused, as openUntouchedIfUnused
//   0 bytes                               immutable=1 (nothing to read yet)
//   rollback journal                      mode=ro: a read takes SQLite's shared
//                                         lock and lets go of it when it ends;
//                                         a writer's lock met is waited for as
//                                         `wait` says
//   rollback journal, hot                 refused (kInterruptedTransactionProblem)
//   WAL                                   mode=ro: read as every reader of the
//                                         writer reads it, through its "-shm",
//                                         which SQLite may create or write as
//                                         any reader does (read marks, the
//                                         log's index); beside a file that no
//                                         connection has open (no "-wal"), the
//                                         engine also creates the empty "-wal"
//                                         a reader needs, and leaves it; no
//                                         byte of the database or of a "-wal"
//                                         is ever written
// A lock held longer than `wait` fails the opening with kLockHeldProblem.
// Nothing keeps the writer from committing between two reads: a caller
// that wants one consistent set of rows bounds its reads itself.
SourceConnection openAlongsideWriters(const std::filesystem::path& file, int flags,
                                      std::string& why, const LockWait& wait = {});

// Why a read of `file` gave up waiting for a lock after `limit`:
// kLockHeldProblem, the holder's process and the advice, which for a reader
// `alongsideWriters` (openAlongsideWriters) is to run again, else to stop
// the holder.
std::string lockHeldProblem(const std::filesystem::path& file, std::chrono::milliseconds limit,
                            bool alongsideWriters);

// The reasons openUntouchedIfUnused gives, after which the holder's process
// id (or "unknown") and the advice follow.
inline constexpr char kBeingWrittenProblem[] = "it is being written by another process";
inline constexpr char kLockHeldProblem[] = "another process holds its lock";
// The reason for a bank in rollback mode with a hot journal beside it.
inline constexpr char kInterruptedTransactionProblem[] =
    "it holds an interrupted transaction of the syslog server's (the \"-journal\" file beside "
    "it), which only a writer can roll back: let the server open the storage once and run "
    "again, or, where the server cannot run, the journal is the administrator's to keep or "
    "remove (removing it can leave the bank damaged); it is never changed here";

}  // namespace migrel
