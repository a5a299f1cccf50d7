// Runs a function on the thread of a QObject whenever any thread asked for it.
#pragma once

#include <QEvent>
#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>

namespace migrel {

class WakeReceiver : public QObject {
 public:
  // `run` is called on `parent`'s thread; `parent` owns this object.
  WakeReceiver(QObject* parent, std::function<void()> run);

  // Any thread: posts an event whose delivery calls `run`; returns at once.
  // Events still queued when this object is destroyed are dropped.
  // (A posted event rather than a queued functor: the event is freed by Qt
  // on the receiving thread, where the functor's storage would be freed by
  // whichever thread dropped the last reference.)
  void wake();

 protected:
  bool event(QEvent* event) override;

 private:
  std::function<void()> run_;
  std::atomic<std::uint64_t> posted_{0};  // events posted, for their order only
};

}  // namespace migrel
