// What the dialog offers and how it reads what was typed, the same in every
// view: the entries of its two lists with the one chosen at the start, the
// zone names to choose from, the zone name in the zone box's text, and the
// folders in the folder boxes. (The default folders are the request's,
// migrel::defaultSourceFolder and defaultDestinationFolder, which the
// command line shares.)
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace migrel {

// One entry of a list: the text shown and the value it stands for.
struct ListEntry {
  std::u16string text;
  int value = 0;
};

// A list's entries in the order shown, and the index of the one chosen when
// the dialog opens.
struct DialogList {
  std::vector<ListEntry> entries;
  int chosen = 0;
};

// Hours per data file: "24", "12", "8", "6", "4", "3", "2", "1" (every
// whole divisor of a day the storage lays out), each with its number; the
// entry of DialogInputs' default (24) chosen.
DialogList hoursPerFileList();

// The default facility: "(0) kernel" to "(23) local7" from the working
// facility names at the time of the call, each with its code (its index
// too); the entry of DialogInputs' default facility chosen.
DialogList facilityList();

// Every name the time-zone database knows, in alphabetical order: its zones
// and, where the database keeps them apart, its links (other names of a
// zone, such as Europe/Oslo or Atlantic/Reykjavik). Empty when the database
// cannot be read.
std::vector<std::u16string> zoneNameList();

// The name in `names` that is `typed` in any case of its ASCII letters (zone
// names are ASCII): "europe/berlin" is "Europe/Berlin". Empty when none is.
std::u16string spellingIn(const std::vector<std::u16string>& names, std::u16string_view typed);

// The zone name in the zone box's `text`: without the white space around it,
// which is no part of a zone name typed or pasted. White space is what the
// Qt view has always trimmed: U+0009 to U+000D, U+0020, U+0085 and Unicode's
// separators (U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000); white space inside the name stays.
std::u16string zoneNameOf(std::u16string_view text);

// The folder a folder box's `text` (UTF-16, as the box holds it) names,
// exactly as typed: nothing is trimmed. The box's text is the only text form
// of a folder in a view; from here on it is a path.
std::filesystem::path folderOf(std::u16string_view text);

// The text a folder box shows for `folder`.
std::u16string folderText(const std::filesystem::path& folder);

}  // namespace migrel
