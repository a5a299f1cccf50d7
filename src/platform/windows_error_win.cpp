#include <windows.h>

#include <string>

#include "private/windows_error.h"
#include "text/utf8.h"

namespace migrel {
namespace {

class WindowsCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }

  std::string message(int code) const override {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence
    // the cast of a pointer's address; LocalFree releases it.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string result = length > 0 ? utf8FromWide(std::wstring_view(text, length)) : "";
    if (text != nullptr) LocalFree(text);
    while (!result.empty() &&
           (result.back() == '\n' || result.back() == '\r' || result.back() == ' ')) {
      result.pop_back();
    }
    if (result.empty()) result = "unknown error";
    return result + " (error " + std::to_string(static_cast<DWORD>(code)) + ")";
  }

  // The portable condition the standard library maps the code to, so that
  // `error == std::errc::permission_denied` holds for ERROR_ACCESS_DENIED.
  std::error_condition default_error_condition(int code) const noexcept override {
    return std::system_category().default_error_condition(code);
  }
};

}  // namespace

std::error_code windowsError(std::uint32_t code) {
  // One shared instance, because categories compare by address: codes from separate instances
  // would never be equal.
  static const WindowsCategory category;
  // Codes above INT_MAX turn negative here, and message() casts them back: 0x80070005 prints as
  // 2147942405.
  return {static_cast<int>(code), category};
}

std::error_code lastWindowsError() {
  return windowsError(GetLastError());
}

}  // namespace migrel
