#include "conversion/converted_batch.h"

namespace migrel {

namespace {
// Text buffer kept between batches; a larger one (long messages) is released.
constexpr std::size_t kKeptTextCapacity = std::size_t{64} << 20;
}  // namespace

void ConvertedBatch::clear() {
  readFailed = false;
  recordsRead = 0;
  records.clear();
  if (texts.capacity() > kKeptTextCapacity) {
    std::string().swap(texts);
  } else {
    texts.clear();
  }
}

}  // namespace migrel
