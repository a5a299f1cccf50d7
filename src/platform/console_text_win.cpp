#include <windows.h>

#include <iostream>
#include <ostream>

#include "platform/console_stream_buffer.h"
#include "platform/console_text.h"
#include "platform/console_writer.h"

namespace migrel {

// A console screen buffer driven through the wide-character console API.
// (Not file-local: ConsoleText::Redirect, a member's type, holds one.)
class ConsoleScreen : public ConsoleWriter {
 public:
  explicit ConsoleScreen(HANDLE console) : console_(console) {}

  void write(std::u16string_view text) override {
    const auto* units = reinterpret_cast<const wchar_t*>(text.data());
    std::size_t left = text.size();
    while (left > 0) {
      const DWORD chunk = left > 0x4000 ? 0x4000 : static_cast<DWORD>(left);
      DWORD written = 0;
      // A console that refuses the text has nowhere else to show it.
      if (!WriteConsoleW(console_, units, chunk, &written, nullptr) || written == 0) return;
      units += written;
      left -= written;
    }
  }

  void eraseToLineEnd() override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(console_, &info)) return;
    const COORD from = info.dwCursorPosition;
    const DWORD cells = static_cast<DWORD>(info.dwSize.X - from.X);
    DWORD done = 0;
    FillConsoleOutputCharacterW(console_, L' ', cells, from, &done);
    FillConsoleOutputAttribute(console_, info.wAttributes, cells, from, &done);
  }

 private:
  HANDLE console_;
};

struct ConsoleText::Redirect {
  Redirect(std::ostream& stream, HANDLE console) : stream(stream), screen(console), buffer(screen) {
    stream.flush();
    previous = stream.rdbuf(&buffer);
  }
  ~Redirect() { stream.rdbuf(previous); }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

  std::ostream& stream;
  ConsoleScreen screen;
  ConsoleStreamBuffer buffer;
  std::streambuf* previous = nullptr;
};

namespace {

// The stream's console redirect, or null when the handle is no console.
template <typename Redirect>
std::unique_ptr<Redirect> redirectIfConsole(std::ostream& stream, DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode)) {
    return nullptr;
  }
  return std::make_unique<Redirect>(stream, handle);
}

}  // namespace

ConsoleText::ConsoleText() {
  const UINT current = GetConsoleOutputCP();
  if (current != 0 && current != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    previousCodePage_ = current;
  }
  output_ = redirectIfConsole<Redirect>(std::cout, STD_OUTPUT_HANDLE);
  error_ = redirectIfConsole<Redirect>(std::cerr, STD_ERROR_HANDLE);
}

ConsoleText::~ConsoleText() {
  error_.reset();
  output_.reset();
  if (previousCodePage_ != 0) SetConsoleOutputCP(previousCodePage_);
}

}  // namespace migrel
