// UTF-8 -> UTF-16 for texts that reach a box or the results text.
#pragma once

#include <string>
#include <string_view>

namespace migrel {

// Decodes UTF-8; every malformed sequence (bad lead or continuation byte,
// overlong form, surrogate code point, value above U+10FFFF, truncation)
// becomes one U+FFFD and decoding resumes at the next byte that can start a
// sequence.
std::u16string fromUtf8(std::string_view text);

}  // namespace migrel
