// Texts between the program (UTF-16 as std::u16string) and the Windows API
// (UTF-16 as wchar_t, which is 16 bits wide there).
#pragma once

#include <windows.h>

#include <string>

namespace migrel {

// The same code units, as the API takes them.
inline const wchar_t* wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}
inline std::u16string fromWide(const wchar_t* text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text));
}

// The whole text of a window or control.
std::u16string windowText(HWND window);

// The text of the control `id` of `dialog`.
inline std::u16string itemText(HWND dialog, int id) {
  return windowText(GetDlgItem(dialog, id));
}

}  // namespace migrel
