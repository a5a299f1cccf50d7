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
  QCoreApplication::postEvent(this, new QEvent(kWakeType));
}

bool WakeReceiver::event(QEvent* event) {
  if (event->type() != kWakeType) return QObject::event(event);
  run_();
  return true;
}

}  // namespace migrel
