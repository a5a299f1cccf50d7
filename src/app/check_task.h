// Runs the read-back check of a finished or stopped conversion on a thread of its own
// and hands the outcome to the thread of a receiver.
#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <thread>

#include "conversion/job/run_check.h"

namespace migrel {

class ConversionJob;

// Reads a destination back and compares it with what a joined job wrote.
using RunChecker =
    std::function<RunCheckOutcome(const std::filesystem::path&, const ConversionJob&)>;

class CheckTask {
 public:
  // `checker` empty: checkEndedRun.
  explicit CheckTask(RunChecker checker);
  // Waits for a check that still runs.
  ~CheckTask() { wait(); }
  CheckTask(const CheckTask&) = delete;
  CheckTask& operator=(const CheckTask&) = delete;

  // Checks `destination` against what `job` wrote, then calls `done` with the
  // outcome on the thread of `receiver` (not at all when `receiver` is
  // destroyed first). `job` must have been joined and must outlive the check.
  // A task runs one check.
  void start(std::filesystem::path destination, const ConversionJob& job, QObject* receiver,
             std::function<void(const RunCheckOutcome&)> done);
  // Whether a check was started.
  bool started() const { return started_; }
  // Waits until a started check has ended.
  void wait();

 private:
  RunChecker checker_;
  std::thread thread_;
  bool started_ = false;
};

}  // namespace migrel
