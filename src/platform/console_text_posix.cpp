#include "platform/console_text.h"

namespace migrel {

// POSIX terminals take the bytes as they are: nothing is redirected.
struct ConsoleText::Redirect {};

ConsoleText::ConsoleText() = default;

ConsoleText::~ConsoleText() = default;

}  // namespace migrel
