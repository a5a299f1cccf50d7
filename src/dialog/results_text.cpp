#include "dialog/results_text.h"

#include <array>
#include <cstddef>

namespace migrel {
namespace {

bool isDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

bool countsWhatFollows(std::u16string_view rest) {
  constexpr std::array<std::u16string_view, 4> kCounted = {u" syslog ", u" messages", u" errors",
                                                           u" originators"};
  for (const std::u16string_view word : kCounted) {
    if (rest.substr(0, word.size()) == word) return true;
  }
  return false;
}

// A line of "\n"-separated `text`, without its line end, from `start`.
std::string_view lineAt(std::string_view text, std::size_t start) {
  const std::size_t end = text.find('\n', start);
  return text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
}

void appendAligned(std::string_view line, std::size_t columns, std::string& out) {
  const std::size_t colon = line.find(':');
  const std::size_t value = colon == std::string_view::npos
                                ? std::string_view::npos
                                : line.find_first_not_of(' ', colon + 1);
  // Not a summary line, or no room to speak of for its value.
  if (line.size() <= columns || line.substr(0, 2) != "  " || value == std::string_view::npos ||
      value + 16 > columns) {
    out += line;
    return;
  }
  const std::size_t width = columns - value;
  std::string_view rest = line.substr(value);
  out += line.substr(0, value);
  while (rest.size() > width) {
    std::size_t cut = rest.rfind(' ', width);
    if (cut == std::string_view::npos || cut == 0) cut = width;  // one long word: broken
    out += rest.substr(0, cut);
    out += '\n';
    out.append(value, ' ');
    rest = rest.substr(cut);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
  out += rest;
}

}  // namespace

std::u16string withThousandsInCounts(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size();) {
    std::size_t end = i;
    while (end < text.size() && isDigit(text[end])) ++end;
    const bool word = i == 0 || text[i - 1] == u' ' || text[i - 1] == u'\n';
    if (end == i) {
      out += text[i++];
      continue;
    }
    const std::u16string_view digits = text.substr(i, end - i);
    if (word && digits.size() >= 4 && countsWhatFollows(text.substr(end))) {
      for (std::size_t k = 0; k < digits.size(); ++k) {
        if (k != 0 && (digits.size() - k) % 3 == 0) out += u',';
        out += digits[k];
      }
    } else {
      out += digits;
    }
    i = end;
  }
  return out;
}

std::string alignSummary(std::string_view summary, int columns) {
  if (columns <= 0) return std::string(summary);
  std::string out;
  for (std::size_t start = 0; start < summary.size();) {
    const std::string_view line = lineAt(summary, start);
    appendAligned(line, static_cast<std::size_t>(columns), out);
    start += line.size();
    if (start < summary.size()) {
      out += '\n';
      ++start;
    }
  }
  return out;
}

}  // namespace migrel
