// Whether another process holds an advisory record lock on part of a file:
// the locks through which programs sharing a database file keep out of each
// other's way, so a lock held means the file is in use. Looking takes no lock
// and writes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

namespace migrel {

// Which locks otherLockHolder looks for: every lock, or only exclusive ones
// (the locks of a writer, where a reader's are shared).
enum class HeldLock { Any, Exclusive };

// The process id of a process other than this one that holds a lock (of the
// kind `kind` asks for) on any of the `length` bytes of `file` from `offset`;
// 0 when the system does not say which process; nothing when no other
// process holds one, or when `error` is set (the file could not be opened or
// asked).
//
// The file is opened for reading and closed again. Closing a file releases
// every record lock this process holds on it, through any descriptor: ask
// only about files this process holds no record lock on.
std::optional<std::int64_t> otherLockHolder(const std::filesystem::path& file, std::uint64_t offset,
                                            std::uint64_t length, std::error_code& error,
                                            HeldLock kind = HeldLock::Any);

}  // namespace migrel
