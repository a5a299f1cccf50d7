// One message on its way from the conversion worker to the storage writer.
#pragma once

#include <cstdint>
#include <string>

namespace migrel {

// A fresh record is all zero. It owns its strings; the writer copies what it
// keeps and never holds on to the record.
struct SyslogMessage {
  std::int64_t time = 0;        // storage time (microseconds since 1970, UTC)
  std::string text;             // message bytes without a recognised PRI prefix; any bytes
  std::string from;             // the data file's "Frm" column; empty in a conversion
  std::int32_t originator = 0;  // Indx of the originator in storage.index
  std::uint8_t severity = 0;    // 0..7
  std::uint8_t facility = 0;    // facility code
};

}  // namespace migrel
