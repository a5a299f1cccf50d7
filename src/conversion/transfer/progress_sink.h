// Where a message transfer leaves its checkpoints: how far the conversion's
// messages are on disk, each time the writer has made them durable.
#pragma once

#include <system_error>

#include "conversion/destination/conversion_progress.h"

namespace migrel {

class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  // Everything `progress` counts is on the destination's disk: keep it
  // (durably, before returning). The error of keeping it; the transfer goes
  // on either way, and an earlier checkpoint stays the one to go on from.
  virtual std::error_code keep(const ConversionProgress& progress) = 0;
};

}  // namespace migrel
