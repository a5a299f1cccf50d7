#include "platform/held_folder.h"

namespace migrel {

void HeldFolder::release() {
  handle_.close();
  path_.clear();
  identity_ = {};
}

bool HeldFolder::isStillAtItsPath() const {
  if (!isHeld()) return true;
  // Links are followed, as when the folder was held: a link that took the
  // folder's place (or a folder's above it) leads elsewhere unless it leads
  // back to this very folder, where writing is writing into the folder held.
  return entryIdentityOf(path_, true) == identity_;
}

}  // namespace migrel
