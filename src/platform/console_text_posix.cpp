/*
 * Construction and destruction do nothing, as there is no setting to switch.
 */
#include "platform/console_text.h"

namespace migrel {

ConsoleText::ConsoleText() = default;

ConsoleText::~ConsoleText() = default;

}  // namespace migrel
