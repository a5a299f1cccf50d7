#include "text/utf8.h"

#include "text/unicode.h"

namespace migrel {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isHighSurrogate(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}
bool isContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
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

std::u16string fromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char lead = b[i];
    if (lead < 0x80) {
      out += static_cast<char16_t>(lead);
      ++i;
      continue;
    }
    int length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
      length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, cp = lead & 0x07, minimum = 0x10000;
    }
    int taken = 1;
    while (length != 0 && taken < length && i + taken < n && isContinuation(b[i + taken])) {
      cp = (cp << 6) | (b[i + taken] & 0x3F);
      ++taken;
    }
    const bool valid = length != 0 && taken == length && cp >= minimum && cp <= 0x10FFFF &&
                       !(cp >= 0xD800 && cp <= 0xDFFF);
    if (valid) {
      appendUtf16(out, cp);
    } else {
      out += static_cast<char16_t>(kReplacement);
    }
    i += taken;
  }
  return out;
}

std::size_t unfinishedUtf8Tail(std::string_view text) {
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  // A sequence is at most four bytes: its lead lies among the last three.
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const unsigned char byte = b[n - back];
    if (isContinuation(byte)) continue;
    std::size_t length = 0;
    if ((byte & 0xE0) == 0xC0) {
      length = 2;
    } else if ((byte & 0xF0) == 0xE0) {
      length = 3;
    } else if ((byte & 0xF8) == 0xF0) {
      length = 4;
    }
    return length > back ? back : 0;
  }
  return 0;
}

std::filesystem::path pathFromUtf8(std::string_view text) {
#ifdef _WIN32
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

#ifdef _WIN32
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t is a UTF-16 unit on Windows");

std::string utf8FromWide(std::wstring_view text) {
  return toUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}
#endif

}  // namespace migrel
