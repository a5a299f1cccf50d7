// How the C library's allocator treats large blocks of memory.
#pragma once

#include <cstddef>

namespace migrel {

// From now on, every block of at least `bytes` gets a mapping of its own that
// goes back to the system when the block is freed. Without it the GNU C
// library raises that size as large blocks come and go (up to 32 MB) and
// keeps freed ones for reuse, so that the texts of long messages, allocated
// on one thread and freed on another, stay in the process long after they
// were written. Windows' heap already maps such blocks on their own: there
// it does nothing. Call it at the start of the program, before the threads.
void returnLargeBlocksToTheSystem(std::size_t bytes);

// The size the programs pass: above the buffers an ordinary conversion
// allocates again and again (below it, mapping each of them anew costs page
// faults), below the texts of the longest messages. Shorter texts stay in the
// heap, which then holds about what is in flight.
inline constexpr std::size_t kLargeBlockBytes = std::size_t{8} << 20;

}  // namespace migrel
