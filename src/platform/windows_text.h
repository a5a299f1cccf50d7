// UTF-8, the text of this program, to and from the UTF-16 of the Windows API.
#pragma once

#include <string>
#include <string_view>

namespace syslog {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8FromWide(std::wstring_view text);

// UTF-8 to UTF-16; an invalid byte sequence becomes U+FFFD.
std::wstring wideFromUtf8(std::string_view text);

}  // namespace syslog
