#include "platform/large_blocks.h"

namespace migrel {

void returnLargeBlocksToTheSystem(std::size_t /*bytes*/) {
  // The heap gives blocks past about half a megabyte their own virtual
  // allocation and releases it when they are freed.
}

}  // namespace migrel
