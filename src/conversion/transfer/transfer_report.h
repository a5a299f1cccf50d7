// The channel through which the message transfer reports to its job: the
// worker may add to the results text, report errors, look at the state and
// say that it read the last batch, and nothing else of the job.
#pragma once

#include <string_view>

#include "conversion/transfer/conversion_state.h"

namespace migrel {

class TransferReport {
 public:
  virtual ~TransferReport() = default;

  // Appends `text` (whole lines, each ending in "\r\n") to the results text.
  virtual void appendResults(std::u16string_view text) = 0;

  // Appends `line` and a line end and counts an error. False once too many
  // errors were reported; the state is then StoppedOnErrors and the worker
  // stops after its batch.
  virtual bool reportError(std::u16string_view line) = 0;

  // The state, as the front end may have changed it (Canceled) meanwhile.
  virtual ConversionState state() const = 0;

  // The last batch was read: the state becomes Finished.
  virtual void setFinished() = 0;
};

}  // namespace migrel
