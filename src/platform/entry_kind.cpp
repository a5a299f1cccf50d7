/*
 * Maps each kind to a phrase held in a string literal, so the returned view never dangles.
 */
#include "platform/entry_kind.h"

namespace migrel {

std::string_view entryKindText(EntryKind kind) {
  switch (kind) {
    case EntryKind::Missing:
      return "missing";
    case EntryKind::RegularFile:
      return "a regular file";
    case EntryKind::Folder:
      return "a folder";
    case EntryKind::Link:
      return "a symbolic link";
    case EntryKind::Fifo:
      return "a FIFO";
    case EntryKind::CharacterDevice:
      return "a character device";
    case EntryKind::BlockDevice:
      return "a block device";
    case EntryKind::Socket:
      return "a socket";
    // With no default label, compilers can warn when a new enumerator lacks a case.
    case EntryKind::Other:
      break;
  }
  return "neither a file nor a folder";
}

}  // namespace migrel
