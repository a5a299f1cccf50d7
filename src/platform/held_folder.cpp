#include "platform/held_folder.h"

namespace migrel {

void HeldFolder::release() {
  handle_.close();
  path_.clear();
  identity_ = {};
}

bool HeldFolder::isStillAtItsPath() const {
  if (!isHeld()) return true;
  // Not following a link as the last part: a link's own identity is never
  // the folder's. A link further up is followed, and leads elsewhere unless
  // it leads back to this very folder.
  return entryIdentityOf(path_, false) == identity_;
}

}  // namespace migrel
