// How the dialog shows the results text: the job's lines (shared with the
// command line, which prints its numbers plain) with thousands separators in
// their counts, and the summary's columns kept aligned in a results box of
// a fixed-pitch font.
#pragma once

#include <string>
#include <string_view>

namespace migrel {

// `text` with every count of 1,000 or more grouped by thousands: a number
// of four digits or more that stands as a word (at a line's start or after a
// space) before " syslog ", " messages", " errors" or " originators". Other
// numbers -- times, source Ids, error codes, paths -- stay as they are.
std::u16string withThousandsInCounts(std::u16string_view text);

// `summary` ("\n" line ends) with each line of the form "  <what>: <value>"
// that is longer than `columns` characters broken at spaces, the parts after
// the first one indented to where its value begins, so that the values stay
// one column. Other lines, and all of them when `columns` is 0, stay whole.
std::string alignSummary(std::string_view summary, int columns);

}  // namespace migrel
