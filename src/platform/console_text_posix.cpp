#include "platform/console_text.h"

namespace syslog {

ConsoleText::ConsoleText() = default;

ConsoleText::~ConsoleText() = default;

}  // namespace syslog
