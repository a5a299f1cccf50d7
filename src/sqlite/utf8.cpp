/*
 * Turns UTF-16 text and file paths into UTF-8, and UTF-8 text into paths. Unpaired surrogates
 * become U+FFFD instead of failing the call. Windows paths go through the UTF-16 overload;
 * elsewhere a path's bytes pass through unchecked.
 */
#include "sqlite/utf8.h"

#include "model/unicode.h"

namespace migrel {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isHighSurrogate(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

std::string toUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (isHighSurrogate(unit)) {
      if (i + 1 == text.size()) {
        appendUtf8(out, kReplacement);
        continue;
      }
      // The next unit goes with the high surrogate whatever it is.
      const char16_t next = text[++i];
      if (isLowSurrogate(next)) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(next) - 0xDC00));
      } else {
        appendUtf8(out, kReplacement);
      }
    } else if (isLowSurrogate(unit)) {
      appendUtf8(out, kReplacement);
    } else {
      appendUtf8(out, unit);
    }
  }
  return out;
}

std::filesystem::path pathFromUtf8(std::string_view text) {
#ifdef _WIN32
  // The char8_t string makes the path constructor read UTF-8; from plain char, Windows would
  // assume the ANSI code page.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
  return std::filesystem::path(std::string(text));
#endif
}

std::string toUtf8(const std::filesystem::path& path) {
#ifdef _WIN32
  return toUtf8(std::u16string_view(path.u16string()));
#else
  return path.native();
#endif
}

}  // namespace migrel
