#include <windows.h>

#include <array>
#include <string_view>

#include "platform/path_name.h"
#include "text/utf8.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;

bool startsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool startsWithIgnoringCase(std::wstring_view text, std::wstring_view prefix) {
  return text.size() >= prefix.size() &&
         CompareStringOrdinal(text.data(), static_cast<int>(prefix.size()), prefix.data(),
                              static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

bool isDriveLetterStart(std::wstring_view text) {
  return text.size() >= 2 && text[1] == L':' &&
         ((text[0] >= L'A' && text[0] <= L'Z') || (text[0] >= L'a' && text[0] <= L'z'));
}

// "\\?\" or "\\.\": the extended-length form and the device namespace.
bool hasNamespacePrefix(std::wstring_view text) {
  return startsWith(text, L"\\\\?\\") || startsWith(text, L"\\\\.\\");
}

std::string quotedName(std::wstring_view part) {
  return "\"" + utf8FromWide(part) + "\"";
}

// The device a part of a name opens whatever its extension and trailing
// spaces ("nul.txt", "COM1 "), or empty when it opens none.
std::wstring_view reservedDevice(std::wstring_view part) {
  std::wstring_view base = part.substr(0, part.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
  static constexpr std::array<std::wstring_view, 6> kPlain = {L"CON", L"PRN",    L"AUX",
                                                              L"NUL", L"CONIN$", L"CONOUT$"};
  for (const std::wstring_view device : kPlain) {
    if (base.size() == device.size() && startsWithIgnoringCase(base, device)) return device;
  }
  // COM and LPT with a digit, the superscript ones included.
  if (base.size() == 4 &&
      (startsWithIgnoringCase(base, L"COM") || startsWithIgnoringCase(base, L"LPT"))) {
    const wchar_t digit = base[3];
    if ((digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' ||
        digit == L'\u00B3') {
      return base;
    }
  }
  return {};
}

// Why the system would not create one part of a name as given; empty when
// it would.
std::string partProblem(std::wstring_view part) {
  if (part == L"." || part == L"..") return {};
  for (const wchar_t c : part) {
    if (c == L':') {
      return quotedName(part) +
             " names a stream of a file (the text after the colon); a file or "
             "folder name holds no colon";
    }
    if (c < 0x20 || std::wstring_view(L"<>\"|?*").find(c) != std::wstring_view::npos) {
      return quotedName(part) + " holds a character Windows allows in no name (" +
             (c < 0x20 ? std::string("a control character") : "'" + utf8FromWide({&c, 1}) + "'") +
             ")";
    }
  }
  if (const std::wstring_view device = reservedDevice(part); !device.empty()) {
    std::wstring upper(device);
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    return quotedName(part) + " is the device " + utf8FromWide(upper) +
           " on Windows, not a file or folder name";
  }
  if (part.back() == L'.' || part.back() == L' ') {
    std::wstring_view kept = part;
    while (!kept.empty() && (kept.back() == L'.' || kept.back() == L' ')) kept.remove_suffix(1);
    return quotedName(part) + (part.back() == L'.' ? " ends with a dot" : " ends with a space") +
           ", which Windows drops: it would be " + quotedName(kept);
  }
  return {};
}

}  // namespace

fs::path ordinaryPath(const fs::path& name) {
  const std::wstring& text = name.native();
  if (!hasNamespacePrefix(text)) return name;
  const std::wstring_view rest = std::wstring_view(text).substr(4);
  if (startsWithIgnoringCase(rest, L"UNC\\"))
    return fs::path(L"\\\\" + std::wstring(rest.substr(4)));
  if (isDriveLetterStart(rest)) return fs::path(std::wstring(rest));
  return name;
}

fs::path systemPath(const fs::path& name) {
  if (name.empty()) return name;
  const std::wstring text = ordinaryPath(name).native();
  if (hasNamespacePrefix(text)) return name;  // a device or a volume: as given
  const DWORD size = GetFullPathNameW(text.c_str(), 0, nullptr, nullptr);
  if (size == 0) return name;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(text.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return name;
  full.resize(length);
  if (startsWith(full, L"\\\\")) {
    if (hasNamespacePrefix(full)) return fs::path(std::move(full));
    return fs::path(L"\\\\?\\UNC\\" + full.substr(2));
  }
  if (isDriveLetterStart(full)) return fs::path(L"\\\\?\\" + full);
  return fs::path(std::move(full));
}

std::string nameCreationProblem(const fs::path& name) {
  const fs::path path = ordinaryPath(name);
  const std::wstring& text = path.native();
  if (hasNamespacePrefix(text)) {
    return quotedName(text) + " names a device or a volume, not a folder or file on a drive";
  }
  if (isDriveLetterStart(text) && (text.size() == 2 || (text[2] != L'\\' && text[2] != L'/'))) {
    return quotedName(text) + " is relative to the current folder of drive " +
           utf8FromWide(std::wstring_view(text).substr(0, 2)) + "; give the whole path (" +
           utf8FromWide(std::wstring_view(text).substr(0, 2)) + "\\...)";
  }
  // The parts after the drive or the share's server ("\\server\share\x"
  // lists "share" among them).
  for (const fs::path& part : path.relative_path()) {
    if (part.empty()) continue;  // a trailing separator
    if (std::string problem = partProblem(part.native()); !problem.empty()) return problem;
  }
  return {};
}

bool sameEntryName(const fs::path& a, const fs::path& b) {
  const std::wstring& x = a.native();
  const std::wstring& y = b.native();
  return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(),
                              static_cast<int>(y.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace migrel
