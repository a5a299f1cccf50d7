/*
 * Builds the text shown for a sender, which CSyslogSources also uses as by-name key.
 */
#include "legacy/syslog_source.h"

namespace migrel {

std::string SyslogSource::DisplayName() const {
  if (Name.empty()) return IpStr;
  std::string text;
  text.reserve(Name.size() + IpStr.size() + 3);
  text += Name;
  text += " (";
  text += IpStr;
  text += ')';
  return text;
}

}  // namespace migrel
