// Any bytes, taken once as UTF-8 and once as UTF-16 code units: decoding never
// fails, what comes out of either direction is well-formed, and well-formed
// text survives the round trip unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "text/utf8.h"

namespace {

bool wellFormedUtf16(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // As UTF-8: the decoded text is well-formed; its encoding decodes to itself.
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::u16string decoded = migrel::fromUtf8(bytes);
  if (!wellFormedUtf16(decoded)) std::abort();
  const std::string encoded = migrel::toUtf8(decoded);
  if (migrel::fromUtf8(encoded) != decoded) std::abort();
  if (decoded.find(u'\uFFFD') == std::u16string::npos && encoded != bytes) std::abort();

  // As UTF-16: the encoding is well-formed UTF-8; well-formed input comes back.
  std::u16string wide(size / 2, u'\0');
  if (!wide.empty()) std::memcpy(wide.data(), data, wide.size() * 2);
  const std::string utf8 = migrel::toUtf8(wide);
  const std::u16string back = migrel::fromUtf8(utf8);
  if (migrel::toUtf8(back) != utf8) std::abort();
  if (wellFormedUtf16(wide) && back != wide) std::abort();
  return 0;
}
