#include "conversion/destination/destination_record.h"

#include <fmt/format.h>

#include <charconv>
#include <fstream>
#include <sstream>

#include "text/utf8.h"

namespace migrel {
namespace {

namespace fs = std::filesystem;

// The largest record read; a bigger file is not one of ours.
constexpr std::size_t kMaxRecordBytes = 64 * 1024;

bool parseNumber(std::string_view text, std::int64_t& value) {
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && at == end;
}

}  // namespace

std::string DestinationRecord::text() const {
  std::string text = fmt::format("format={}\noutcome={}\nended={}\nmessages={}\ncheck={}\n", format,
                                 outcome, ended, messages, check);
  if (hoursPerFile == 0) return text;
  text += fmt::format(
      "source={}\nhours-per-file={}\ntime-zone={}\ndefault-facility={}\nmerge-same-address={}\n",
      source, hoursPerFile, timeZone, defaultFacility, mergeSameAddress ? 1 : 0);
  if (progress) progress->appendLines(text);
  return text;
}

std::optional<DestinationRecord> DestinationRecord::parse(std::string_view text) {
  DestinationRecord record;
  record.format = 0;
  ConversionProgress progress;
  bool hasProgress = false;
  bool progressSound = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    std::int64_t number = 0;
    if (key == "format" && parseNumber(value, number) && number > 0 && number < 1000000) {
      record.format = static_cast<int>(number);
    } else if (key == "outcome") {
      record.outcome = value;
    } else if (key == "ended") {
      record.ended = value;
    } else if (key == "messages" && parseNumber(value, number)) {
      record.messages = number;
    } else if (key == "check") {
      record.check = value;
    } else if (key == "source") {
      record.source = value;
    } else if (key == "hours-per-file" && parseNumber(value, number) && number >= 1 &&
               number <= 24) {
      record.hoursPerFile = static_cast<int>(number);
    } else if (key == "time-zone") {
      record.timeZone = value;
    } else if (key == "default-facility" && parseNumber(value, number) && number >= 0 &&
               number <= 23) {
      record.defaultFacility = static_cast<int>(number);
    } else if (key == "merge-same-address") {
      record.mergeSameAddress = value == "1";
    } else if (ConversionProgress::isKey(key)) {
      if (!progress.parseLine(key, value)) progressSound = false;
      hasProgress = hasProgress || ConversionProgress::marksProgress(key);
    }
  }
  if (record.format <= 0) return std::nullopt;
  if (hasProgress && progressSound) record.progress = progress;
  return record;
}

std::error_code writeDestinationRecord(FileSystem& files, const fs::path& folder,
                                       const DestinationRecord& record, const HeldFolder* held) {
  return files.replaceFileBelow(held, folder / DestinationRecord::kFileName, record.text());
}

std::string destinationRecordFailure(const fs::path& folder, const std::error_code& error) {
  return fmt::format("Failed to write the record of the conversion {}: {}",
                     toUtf8(folder / DestinationRecord::kFileName), error.message());
}

std::optional<DestinationRecord> readDestinationRecord(const fs::path& folder,
                                                       std::string& problem) {
  problem.clear();
  const fs::path file = folder / DestinationRecord::kFileName;
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(file, ec);
  if (!fs::exists(status)) return std::nullopt;
  if (!fs::is_regular_file(status) || fs::file_size(file, ec) > kMaxRecordBytes || ec) {
    problem = fmt::format("{}: not a record of this program", toUtf8(file));
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in && !in.eof()) {
    problem = fmt::format("{}: cannot be read", toUtf8(file));
    return std::nullopt;
  }
  std::optional<DestinationRecord> record = DestinationRecord::parse(text.str());
  if (!record) problem = fmt::format("{}: holds no record of this program", toUtf8(file));
  return record;
}

}  // namespace migrel
