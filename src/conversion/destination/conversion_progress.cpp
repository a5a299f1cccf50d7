#include "conversion/destination/conversion_progress.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <charconv>

namespace migrel {
namespace {

template <class Number>
bool parseNumber(std::string_view text, Number& value) {
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && at == end;
}

// The numbers of a comma-separated list; false when one is not a number.
template <class Number>
bool parseList(std::string_view text, std::vector<Number>& out) {
  out.clear();
  if (text.empty()) return true;
  for (;;) {
    const std::size_t comma = text.find(',');
    Number value{};
    if (!parseNumber(text.substr(0, comma), value)) return false;
    out.push_back(value);
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

// A list of exactly N numbers into `out`.
template <class Number, std::size_t N>
bool parseArray(std::string_view text, std::array<Number, N>& out) {
  std::vector<Number> values;
  if (!parseList(text, values) || values.size() != N) return false;
  for (std::size_t i = 0; i < N; ++i) out[i] = values[i];
  return true;
}

bool parseSpan(std::string_view text, ConversionProgress::Span& span) {
  std::array<std::int64_t, 3> values{};
  if (!parseArray(text, values)) return false;
  span = {values[0], values[1], values[2]};
  return true;
}

bool parseMarks(std::string_view text,
                std::array<ConversionProgress::BankMark, ConversionProgress::kBanks>& marks) {
  std::array<ConversionProgress::BankMark, ConversionProgress::kBanks> parsed{};
  for (std::size_t bank = 0; bank < parsed.size(); ++bank) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    if (item != "-") {
      const std::size_t colon = item.find(':');
      if (colon == std::string_view::npos ||
          !parseNumber(item.substr(0, colon), parsed[bank].time) ||
          !parseNumber(item.substr(colon + 1), parsed[bank].digest)) {
        return false;
      }
      parsed[bank].any = true;
    }
    if ((comma == std::string_view::npos) != (bank + 1 == parsed.size())) return false;
    if (comma != std::string_view::npos) text.remove_prefix(comma + 1);
  }
  marks = parsed;
  return true;
}

std::string spanText(const ConversionProgress::Span& span) {
  return fmt::format("{},{},{}", span.count, span.first, span.last);
}

}  // namespace

void ConversionProgress::appendLines(std::string& text) const {
  std::string marks;
  for (const BankMark& mark : lastOfBank) {
    if (!marks.empty()) marks += ',';
    marks += mark.any ? fmt::format("{}:{}", mark.time, mark.digest) : std::string("-");
  }
  text += fmt::format("next-start={}\nbatch-offset={}\nread={}\nread-per-bank={}\n", nextStart,
                      batchOffset, messagesRead, fmt::join(readPerBank, ","));
  text += fmt::format("keys={},{},{}\n", keys.base, keys.offset, keys.any ? 1 : 0);
  text +=
      fmt::format("written={},{}\nwritten-per-bank={}\nwritten-per-severity={}\n", writtenCount,
                  writtenSum, fmt::join(writtenPerBank, ","), fmt::join(writtenPerSeverity, ","));
  text += fmt::format("longest-text={}\nabandoned={}\nlost={},{}\n", longestText, abandoned,
                      lostCount, lostSum);
  text += fmt::format("unknown-source={}\nunknown-source-ids={}\n", unknownSource,
                      fmt::join(unknownSourceIds, ","));
  text += fmt::format("beyond-range={}\nnot-read-whole={}\nwrite-failed={}\n",
                      spanText(beyondRange), spanText(notReadWhole), spanText(writeFailed));
  text += fmt::format("file-failures={}\nlast-of-bank={}\nopen-file={}\nopen-file-rows={}\n",
                      fileFailures, marks, openFile, openFileRows);
}

bool ConversionProgress::isKey(std::string_view key) {
  constexpr std::string_view kKeys[] = {"next-start",
                                        "batch-offset",
                                        "read",
                                        "read-per-bank",
                                        "keys",
                                        "written",
                                        "lost",
                                        "written-per-bank",
                                        "written-per-severity",
                                        "longest-text",
                                        "abandoned",
                                        "unknown-source",
                                        "unknown-source-ids",
                                        "beyond-range",
                                        "not-read-whole",
                                        "write-failed",
                                        "file-failures",
                                        "last-of-bank",
                                        "open-file",
                                        "open-file-rows"};
  for (const std::string_view known : kKeys) {
    if (key == known) return true;
  }
  return false;
}

bool ConversionProgress::parseLine(std::string_view key, std::string_view value) {
  if (key == "next-start") return parseNumber(value, nextStart);
  if (key == "batch-offset") return parseNumber(value, batchOffset);
  if (key == "read") return parseNumber(value, messagesRead);
  if (key == "read-per-bank") return parseArray(value, readPerBank);
  if (key == "keys") {
    std::array<std::int64_t, 3> parts{};
    if (!parseArray(value, parts) || parts[2] < 0 || parts[2] > 1) return false;
    keys = {parts[0], parts[1], parts[2] == 1};
    return true;
  }
  if (key == "written" || key == "lost") {
    std::array<std::uint64_t, 2> parts{};
    if (!parseArray(value, parts)) return false;
    (key == "written" ? writtenCount : lostCount) = parts[0];
    (key == "written" ? writtenSum : lostSum) = parts[1];
    return true;
  }
  if (key == "written-per-bank") return parseArray(value, writtenPerBank);
  if (key == "written-per-severity") return parseArray(value, writtenPerSeverity);
  if (key == "longest-text") return parseNumber(value, longestText);
  if (key == "abandoned") return parseNumber(value, abandoned);
  if (key == "unknown-source") return parseNumber(value, unknownSource);
  if (key == "unknown-source-ids") return parseList(value, unknownSourceIds);
  if (key == "beyond-range") return parseSpan(value, beyondRange);
  if (key == "not-read-whole") return parseSpan(value, notReadWhole);
  if (key == "write-failed") return parseSpan(value, writeFailed);
  if (key == "file-failures") return parseNumber(value, fileFailures);
  if (key == "last-of-bank") return parseMarks(value, lastOfBank);
  if (key == "open-file-rows") return parseNumber(value, openFileRows);
  if (key == "open-file") {
    // A path below the storage folder, nothing else.
    if (value.find("..") != std::string_view::npos || value.find('\\') != std::string_view::npos ||
        (!value.empty() && value.front() == '/')) {
      return false;
    }
    openFile = value;
    return true;
  }
  return false;
}

}  // namespace migrel
