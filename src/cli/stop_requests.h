// The stop requests that reach a command while it runs (Ctrl+C, SIGTERM,
// SIGHUP, and their Windows counterparts): counted, the first one kept, and
// turned into a cancel the command answers between records.
#pragma once

#include "platform/stop_request.h"

namespace migrel {

class ConversionJob;

class StopRequests {
 public:
  // Installs the process's stop handler (one StopRequests at a time), with
  // nothing counted yet; the handling before comes back when it goes.
  StopRequests();
  StopRequests(const StopRequests&) = delete;
  StopRequests& operator=(const StopRequests&) = delete;

  // How many requests came so far.
  int count() const;
  // The first request that came; Interrupt while none did.
  StopRequest first() const;

  // While `job` is set, each request also cancels it at once, from the
  // handler (ConversionJob::cancel touches atomics only): a start under way
  // ends after its current step. nullptr to stop that.
  void cancelAtOnce(ConversionJob* job);

 private:
  migrel::StopRequestHandler handler_;
};

// The exit code of a command canceled by `request`, 128 + the signal's
// number as shells report it: 130 (Ctrl+C), 143 (SIGTERM), 129 (SIGHUP).
int stopExitCode(StopRequest request);

}  // namespace migrel
