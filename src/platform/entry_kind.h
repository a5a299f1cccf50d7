// What kind of entry a path names. A reader that means to open a file must
// know it is one: opening a FIFO waits for a writer that may never come, and
// a device such as /dev/zero reads as endless zeros.
#pragma once

#include <filesystem>
#include <string_view>

namespace syslog {

enum class EntryKind {
  Missing,  // nothing of that name (also a dangling link), or it cannot be examined
  RegularFile,
  Folder,
  Fifo,
  CharacterDevice,
  BlockDevice,
  Socket,
  Other,
};

// The kind of what `path` names, a link followed to its target. Never opens
// the entry.
EntryKind entryKindOf(const std::filesystem::path& path);

// The kind as a message says it: "a regular file", "a FIFO", "a character
// device", ...; "missing" for EntryKind::Missing.
std::string_view entryKindText(EntryKind kind);

}  // namespace syslog
