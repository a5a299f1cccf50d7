// What kind of entry a path names. A reader that means to open a file must
// know it is one: opening a FIFO waits for a writer that may never come, and
// a device such as /dev/zero reads as endless zeros.
#pragma once

#include <filesystem>
#include <string_view>

namespace migrel {

enum class EntryKind {
  Missing,  // nothing of that name (a dangling link when links are followed)
  RegularFile,
  Folder,
  Link,  // a symbolic link, only when links are not followed
  Fifo,
  CharacterDevice,
  BlockDevice,
  Socket,
  Other,  // anything else, or an entry that cannot be examined
};

// The kind of what `path` names. A symbolic link as the last part of the
// path is followed to its target unless `followLinks` is false; then it is
// EntryKind::Link whatever it points to. Never opens the entry.
EntryKind entryKindOf(const std::filesystem::path& path, bool followLinks = true);

// The kind as a message says it: "a regular file", "a FIFO", "a character
// device", ...; "missing" for EntryKind::Missing.
std::string_view entryKindText(EntryKind kind);

}  // namespace migrel
