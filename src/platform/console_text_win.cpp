/*
 * Switches the console to UTF-8 and back, recording the old page only after a successful switch.
 */
#include <windows.h>

#include "platform/console_text.h"

namespace migrel {

ConsoleText::ConsoleText() {
  const UINT current = GetConsoleOutputCP();
  if (current != 0 && current != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    previousCodePage_ = current;
  }
}

ConsoleText::~ConsoleText() {
  if (previousCodePage_ != 0) SetConsoleOutputCP(previousCodePage_);
}

}  // namespace migrel
