/*
 * Converts in two passes: the first call only measures the UTF-8 bytes, the second fills a string
 * of exactly that size.
 */
#include <windows.h>

#include "platform/windows_text.h"

namespace migrel {

std::string utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int needed =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, result.data(), needed, nullptr, nullptr);
  return result;
}

}  // namespace migrel
