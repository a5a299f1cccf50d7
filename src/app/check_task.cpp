/*
 * Runs the checker on a worker thread and posts its outcome to the receiver's thread as a queued
 * call.
 */
#include "app/check_task.h"

#include <QMetaObject>
#include <utility>

namespace migrel {

CheckTask::CheckTask(RunChecker checker)
    : checker_(checker ? std::move(checker) : RunChecker(checkEndedRun)) {}

void CheckTask::start(std::filesystem::path destination, const ConversionJob& job,
                      QObject* receiver, std::function<void(const RunCheckOutcome&)> done) {
  // A second start is ignored: assigning to a thread that is still joinable would terminate the
  // program.
  if (started_) return;
  started_ = true;
  thread_ = std::thread([checker = checker_, destination = std::move(destination), &job, receiver,
                         done = std::move(done)] {
    RunCheckOutcome outcome;
    try {
      outcome = checker(destination, job);
    } catch (const std::exception& e) {
      // An exception leaving the thread function would end the program, so it becomes a failed
      // outcome that reaches done like any other.
      outcome.passed = false;
      outcome.problems.push_back(std::string("the check could not run: ") + e.what());
      outcome.line = "FAILED: 1 problem(s), see above";
    }
    QMetaObject::invokeMethod(
        receiver, [done, outcome = std::move(outcome)] { done(outcome); }, Qt::QueuedConnection);
  });
}

void CheckTask::wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace migrel
