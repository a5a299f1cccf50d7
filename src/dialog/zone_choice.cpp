#include "dialog/zone_choice.h"

#include <utility>

#include "dialog/dialog_choices.h"
#include "model/time_zone.h"
#include "text/utf8.h"

namespace migrel {
namespace {

const date::time_zone* zoneNamed(const std::u16string& name) {
  if (name.empty()) return nullptr;
  try {
    return migrel::findTimeZone(migrel::toUtf8(name));
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

void ZoneChoice::setNote(std::u16string noted, std::u16string note) {
  noted_ = std::move(noted);
  note_ = std::move(note);
}

void ZoneChoice::choose(const std::u16string& typed) {
  if (typed == typed_ && zone_ != nullptr) return;
  typed_ = typed;
  zone_ = zoneNamed(typed);
  spelling_ = zone_ != nullptr ? typed : std::u16string();
  if (zone_ == nullptr && !typed.empty()) {
    spelling_ = spellingIn(names(), typed);
    zone_ = zoneNamed(spelling_);
  }
}

std::u16string ZoneChoice::hint() const {
  if (zone_ == nullptr) return u"Not a zone of the time-zone database: choose one from the list.";
  if (typed_ == noted_) return note_;
  const std::u16string recorded = fromUtf8(zone_->name());
  if (recorded != spelling_) {
    return spelling_ + u" is another name of " + recorded + u", which the storage records.";
  }
  return {};
}

const std::vector<std::u16string>& ZoneChoice::names() {
  if (!namesRead_) {
    names_ = zoneNameList();
    namesRead_ = true;
  }
  return names_;
}

}  // namespace migrel
