#include "platform/large_blocks.h"

namespace migrel {

void returnLargeBlocksToTheSystem(std::size_t /*bytes*/) {
  // The heap gives blocks of about a megabyte and more their own virtual
  // allocation and releases it when they are freed.
}

}  // namespace migrel
