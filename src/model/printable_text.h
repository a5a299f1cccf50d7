// Text that came from a storage (source names, addresses, originators, zone
// settings, SQLite's words about them), made safe to print on a terminal or
// write to a log: a control character there could move the cursor, clear the
// screen or start a line that looks like one of our own.
#pragma once

#include <string>
#include <string_view>

namespace migrel {

// `text` (UTF-8) with every control character written as "\x" and two
// lowercase hex digits of its code: C0 (U+0000..U+001F, among them ESC,
// BEL, CR, LF and TAB), DEL (U+007F) and C1 (U+0080..U+009F, which some
// terminals take as ESC sequences). A byte that does not belong to a valid
// UTF-8 sequence is written the same way, as "\x" and its value. Everything
// else, backslashes included, stays as it is. The text stored in a storage
// never passes through this: it is for what is shown only.
std::string printableText(std::string_view text);

}  // namespace migrel
