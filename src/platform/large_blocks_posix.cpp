#include "platform/large_blocks.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace migrel {

void returnLargeBlocksToTheSystem(std::size_t bytes) {
#if defined(__GLIBC__)
  // A fixed threshold also ends its dynamic raising.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes));
#else
  (void)bytes;
#endif
}

}  // namespace migrel
