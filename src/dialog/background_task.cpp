/*
 * Keeps one thread per task: start() joins the previous one, and sets the end flag before waking,
 * so a woken tick sees ended().
 */
#include "dialog/background_task.h"

#include <utility>

namespace migrel {

void BackgroundTask::start(std::function<void()> work, std::function<void()> wake) {
  wait();
  ended_.store(false);
  thread_ = std::thread([this, work = std::move(work), wake = std::move(wake)] {
    work();
    ended_.store(true);
    wake();
  });
}

void BackgroundTask::wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace migrel
