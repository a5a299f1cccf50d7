#include "dialog/dialog_choices.h"

#include <date/tz.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "dialog/dialog_model.h"
#include "model/facility_table.h"
#include "model/time_zone.h"
#include "platform/path_name.h"
#include "text/utf8.h"

namespace migrel {
namespace {

// The index of the entry standing for `value`; 0 when none does.
int indexOf(const std::vector<ListEntry>& entries, int value) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].value == value) return static_cast<int>(i);
  }
  // A value without an entry selects the first one, so the index stays valid for a list that is
  // not empty.
  return 0;
}

// Each of these characters is a single UTF-16 unit, so units can be tested one by one without
// splitting a surrogate pair.
bool isWhiteSpace(char16_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

char16_t asciiLower(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

}  // namespace

DialogList hoursPerFileList() {
  DialogList list;
  for (const int hours : {24, 12, 8, 6, 4, 3, 2, 1}) {
    list.entries.push_back({fromUtf8(std::to_string(hours)), hours});
  }
  list.chosen = indexOf(list.entries, DialogInputs{}.hoursPerFile);
  return list;
}

DialogList facilityList() {
  DialogList list;
  for (int code = 0; code <= 23; ++code) {
    const std::string name = migrel::facilityName(static_cast<std::uint8_t>(code));
    list.entries.push_back({fromUtf8("(" + std::to_string(code) + ") " + name), code});
  }
  list.chosen = indexOf(list.entries, DialogInputs{}.facility);
  return list;
}

std::vector<std::u16string> zoneNameList() {
  std::vector<std::u16string> names;
  for (const std::string& name : migrel::timeZoneNames()) names.push_back(fromUtf8(name));
#if !USE_OS_TZDB
  // The text database keeps the other names of a zone as links beside its
  // zones (the operating system's has a file for each name instead).
  if (!names.empty()) {
    for (const date::time_zone_link& link : date::get_tzdb().links) {
      names.push_back(fromUtf8(link.name()));
    }
  }
#endif
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::u16string spellingIn(const std::vector<std::u16string>& names, std::u16string_view typed) {
  const auto sameLetters = [typed](const std::u16string& name) {
    return std::equal(name.begin(), name.end(), typed.begin(), typed.end(),
                      [](char16_t a, char16_t b) { return asciiLower(a) == asciiLower(b); });
  };
  const auto found = std::find_if(names.begin(), names.end(), sameLetters);
  return found != names.end() ? *found : std::u16string();
}

// Only the view shrinks until the final copy. Text of nothing but white space gives an empty name,
// which the model takes as no zone.
std::u16string zoneNameOf(std::u16string_view text) {
  while (!text.empty() && isWhiteSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isWhiteSpace(text.back())) text.remove_suffix(1);
  return std::u16string(text);
}

std::filesystem::path folderOf(std::u16string_view text) {
  return migrel::ordinaryPath(migrel::pathFromUtf8(migrel::toUtf8(text)));
}

std::u16string folderText(const std::filesystem::path& folder) {
  return migrel::fromUtf8(migrel::toUtf8(folder));
}

}  // namespace migrel
