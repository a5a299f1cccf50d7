// The UTF-16 text the Windows API gives, as UTF-8, the text of this program.
#pragma once

#include <string>
#include <string_view>

namespace migrel {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8FromWide(std::wstring_view text);

}  // namespace migrel
