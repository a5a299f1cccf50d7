// The one home of the system's text encodings: wide (UTF-16) text and paths
// into the UTF-8 that SQLite, exception texts and log lines use, and UTF-8
// back into the UTF-16 of the dialogs' boxes and the Windows API.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace migrel {

// UTF-16 code units to UTF-8. A surrogate pair gives one supplementary code
// point; a high surrogate followed by anything but a low surrogate gives one
// U+FFFD for both units; a trailing high surrogate or a lone low surrogate
// gives U+FFFD. Never throws (beyond allocation).
std::string toUtf8(std::u16string_view text);
// The same for a string (chosen over the path overload, which it also converts to).
inline std::string toUtf8(const std::u16string& text) {
  return toUtf8(std::u16string_view(text));
}

// A path as the UTF-8 file name handed to SQLite and used in messages. On
// POSIX the native bytes are already that name and are passed unchanged.
std::string toUtf8(const std::filesystem::path& path);

// The path a UTF-8 text names (an argument, a folder typed by the user). On
// POSIX the bytes are the name as they are; on Windows they are decoded from
// UTF-8 (a path made from a plain string there would read them in the ANSI
// code page and turn "Données" into "DonnÃ©es"). Throws on Windows when
// `text` is not valid UTF-8.
std::filesystem::path pathFromUtf8(std::string_view text);

// Decodes UTF-8; every malformed sequence (bad lead or continuation byte,
// overlong form, surrogate code point, value above U+10FFFF, truncation)
// becomes one U+FFFD and decoding resumes at the next byte that can start a
// sequence.
std::u16string fromUtf8(std::string_view text);

// How many bytes at the end of `text` are the start of a UTF-8 sequence that
// is not finished yet: a lead byte followed by fewer continuation bytes than
// it announces (0 to 3). Text that arrives in pieces is decoded up to there,
// and those bytes wait for the next piece. A complete or malformed end gives
// 0: fromUtf8 decodes it as it is.
std::size_t unfinishedUtf8Tail(std::string_view text);

#ifdef _WIN32
// The wide text the Windows API gives (wchar_t is a UTF-16 unit there), as
// toUtf8 above converts it.
std::string utf8FromWide(std::wstring_view text);
#endif

}  // namespace migrel
