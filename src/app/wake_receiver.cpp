#include "app/wake_receiver.h"

#include <QCoreApplication>
#include <utility>

namespace migrel {
namespace {

// Only this class's own events reach it with this type, so any user type does.
constexpr QEvent::Type kWakeType = static_cast<QEvent::Type>(QEvent::User + 1);

}  // namespace

WakeReceiver::WakeReceiver(QObject* parent, std::function<void()> run)
    : QObject(parent), run_(std::move(run)) {}

void WakeReceiver::wake() {
  auto* event = new QEvent(kWakeType);
  // The event is made here and read on the receiver's thread. Qt's queue
  // orders the two with locks of its own, which ThreadSanitizer does not see
  // (Qt is not built with it); this release, and the acquire in event(),
  // state the same order where it does.
  posted_.fetch_add(1, std::memory_order_release);
  QCoreApplication::postEvent(this, event);
}

bool WakeReceiver::event(QEvent* event) {
  posted_.load(std::memory_order_acquire);
  if (event->type() != kWakeType) return QObject::event(event);
  run_();
  return true;
}

}  // namespace migrel
