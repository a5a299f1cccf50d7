#include "platform/console_stream_buffer.h"

#include "text/utf8.h"

namespace migrel {
namespace {

constexpr std::string_view kEraseToLineEnd = "\x1b[K";

// How many bytes at the end of `text` begin "\x1b[K" without finishing it.
std::size_t unfinishedEraseTail(std::string_view text) {
  for (std::size_t length = kEraseToLineEnd.size() - 1; length > 0; --length) {
    if (text.ends_with(kEraseToLineEnd.substr(0, length))) return length;
  }
  return 0;
}

}  // namespace

ConsoleStreamBuffer::ConsoleStreamBuffer(ConsoleWriter& writer) : writer_(writer) {}

ConsoleStreamBuffer::~ConsoleStreamBuffer() {
  writeText(held_);
}

ConsoleStreamBuffer::int_type ConsoleStreamBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  take(std::string_view(&byte, 1));
  return c;
}

std::streamsize ConsoleStreamBuffer::xsputn(const char* bytes, std::streamsize count) {
  take(std::string_view(bytes, static_cast<std::size_t>(count)));
  return count;
}

void ConsoleStreamBuffer::take(std::string_view bytes) {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::string pending;
  std::string_view rest = bytes;
  if (!held_.empty()) {
    pending = std::move(held_);
    pending += bytes;
    rest = pending;
  }
  held_.clear();
  for (std::size_t at = rest.find(kEraseToLineEnd); at != std::string_view::npos;
       at = rest.find(kEraseToLineEnd)) {
    writeText(rest.substr(0, at));
    writer_.eraseToLineEnd();
    rest.remove_prefix(at + kEraseToLineEnd.size());
  }
  std::size_t tail = unfinishedEraseTail(rest);
  if (tail == 0) tail = unfinishedUtf8Tail(rest);
  writeText(rest.substr(0, rest.size() - tail));
  held_.assign(rest.substr(rest.size() - tail));
}

void ConsoleStreamBuffer::writeText(std::string_view utf8) {
  if (!utf8.empty()) writer_.write(fromUtf8(utf8));
}

}  // namespace migrel
