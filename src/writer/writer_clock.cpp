/*
 * Creates the process-wide clock on first use; later calls share it.
 */
#include "writer/writer_clock.h"

namespace migrel {

std::shared_ptr<WriterClock> SystemWriterClock::instance() {
  static const std::shared_ptr<WriterClock> clock = std::make_shared<SystemWriterClock>();
  return clock;
}

}  // namespace migrel
