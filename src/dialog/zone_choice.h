// The storage time zone as the user types it into the zone box: the zone of
// the time-zone database that the text names (in any case of its letters),
// and the hint the dialog shows beneath the zone.
#pragma once

#include <date/tz.h>

#include <string>
#include <vector>

namespace migrel {

class ZoneChoice {
 public:
  // `note` (about how the zone first shown was found) is the hint while
  // the name `noted` is chosen.
  void setNote(std::u16string noted, std::u16string note);
  // The zone box holds `typed` (without the white space around it): the
  // zone of that name, looked up exactly and, failing that, in any case.
  void choose(const std::u16string& typed);

  // The zone chosen; null when the text names none.
  const date::time_zone* zone() const { return zone_; }
  // The line beneath the zone, empty for none: that the text names no zone;
  // the note while its zone is chosen; that the name chosen is another name
  // (a link) of the zone the storage records.
  std::u16string hint() const;

 private:
  const std::vector<std::u16string>& names();

  std::u16string typed_;
  std::u16string spelling_;  // the database's spelling of typed_; empty: none
  const date::time_zone* zone_ = nullptr;
  std::u16string noted_;
  std::u16string note_;
  std::vector<std::u16string> names_;  // zoneNameList(), read when first needed
  bool namesRead_ = false;
};

}  // namespace migrel
