// Any bytes as the arguments of `migrel` (split at NUL bytes): parsing ends
// with options or an exit code and never throws; the folder names of the
// options are then taken and compared as the conversion's start does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "cli/cli_options.h"
#include "conversion/destination/folder_overlap.h"
#include "text/utf8.h"

namespace {

// The folder text as the start builds it for the 5.x storage; invalid UTF-8
// is refused by the conversion before this point.
void takeFolder(const std::filesystem::path& name) {
  std::u16string folder;
  try {
    folder = name.u16string();
  } catch (const std::exception&) {
    return;
  }
  if (!folder.empty() && folder.back() != u'/') folder += u'/';
  if (migrel::toUtf8(folder).empty() != folder.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words{"migrel"};
  std::string word;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  words.push_back(word);
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);

  std::ostringstream out;
  std::ostringstream err;
  const auto parsed =
      migrel::parseCommandLine(static_cast<int>(words.size()), argv.data(), out, err);
  if (const int* code = std::get_if<int>(&parsed)) {
    if (*code != migrel::kExitOk && *code != migrel::kExitUsage) std::abort();
    return 0;
  }
  const auto& options = std::get<migrel::CommandLine>(parsed).options;
  if (options.zone == nullptr || options.defaultFacility > 23) std::abort();
  takeFolder(options.source);
  takeFolder(options.destination);
  // Resolving the names only reads the file system; overlap is symmetric and
  // a folder always overlaps itself.
  const bool overlap = migrel::foldersOverlap(options.source, options.destination);
  if (overlap != migrel::foldersOverlap(options.destination, options.source)) std::abort();
  if (!migrel::foldersOverlap(options.source, options.source)) std::abort();
  return 0;
}
