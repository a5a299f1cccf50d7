#include "make_legacy/message_mix.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <string_view>

#include "model/syslog_codes.h"

namespace migrel::make_legacy {

std::uint64_t Random::Next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

SyslogSource MakeSource(std::int32_t id) {
  SyslogSource source;
  source.Id = id;
  const auto n = static_cast<std::uint32_t>(id);
  if (id % 7 == 3) {
    // An IPv6 sender: fd00::<id>.
    source.IpStr = fmt::format("fd00::{:x}", n);
    source.IpHi = 0xFD00000000000000ull;
    source.IpLo = n;
  } else {
    // An IPv4 sender, kept as an IPv4-mapped value (::ffff:a.b.c.d):
    // 10.b.c.d with 250 values of c per b and 256 of b per d, so the first
    // 64,000 Ids keep d = 1.
    const std::uint32_t b = (n / 250) % 256;
    const std::uint32_t c = n % 250 + 1;
    const std::uint32_t d = n / 64000 + 1;
    const std::uint32_t address = (10u << 24) | (b << 16) | (c << 8) | d;
    source.IpStr = fmt::format("10.{}.{}.{}", b, c, d);
    source.IpHi = 0;
    source.IpLo = 0x0000FFFF00000000ull | address;
  }
  switch (id % 5) {
    case 0:
      source.Name = "";
      break;  // address only
    case 1:
      source.Name = fmt::format("host-{:03}", id);
      break;
    case 2:
      source.Name = fmt::format("sw-core-{}.example.net", id);
      break;
    case 3:
      source.Name = fmt::format("h\xC3\xB6st-{}", id);
      break;  // non-ASCII name
    default:
      source.Name = fmt::format("fw{}", id);
      break;
  }
  return source;
}

MessageMix::MessageMix(const MixSettings& settings, std::uint64_t seed)
    : settings_(settings), random_(seed) {}

int MessageMix::PickSeverity() {
  // Mostly info and notices, some debug and warnings, few errors.
  static constexpr int kWeights[8] = {2, 3, 10, 45, 120, 250, 470, 100};
  std::uint64_t pick = random_.Below(1000);
  for (int severity = 0; severity < 8; ++severity) {
    if (pick < static_cast<std::uint64_t>(kWeights[severity])) return severity;
    pick -= static_cast<std::uint64_t>(kWeights[severity]);
  }
  return 6;
}

namespace {

void Append(std::vector<std::uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

template <typename... Args>
void AppendFormat(std::vector<std::uint8_t>& out, fmt::format_string<Args...> format,
                  Args&&... args) {
  fmt::format_to(std::back_inserter(out), format, std::forward<Args>(args)...);
}

}  // namespace

void MessageMix::AppendPrefix(std::vector<std::uint8_t>& out, int facility, int severity) {
  const int pri =
      migrel::makePri(static_cast<std::uint8_t>(facility), static_cast<std::uint8_t>(severity));
  const std::uint64_t form = random_.Below(1000);
  if (form < 780) {
    AppendFormat(out, "<{}>", pri);  // the usual form
  } else if (form < 830) {
    AppendFormat(out, "<{:03}>", pri);  // zero-padded to three digits
  } else if (form < 930) {
    // No prefix at all.
  } else {
    // Malformed or unusual: none of these but "<255>" and "<999>" is a prefix.
    static constexpr std::string_view kOdd[] = {"<>",   "<1234>", "<13",   "13>",  " <13>",
                                                "<x1>", "<255>",  "<999>", "<-1>", "<<13>>"};
    Append(out, kOdd[random_.Below(std::size(kOdd))]);
  }
}

void MessageMix::AppendFillerBody(std::vector<std::uint8_t>& out) {
  const auto& s = settings_;
  const auto span = static_cast<std::uint64_t>(s.bodyBytesMax - s.bodyBytesMin + 1);
  const std::size_t start = out.size();
  AppendFormat(out, "payload {}: ", index_);
  const auto length = static_cast<std::size_t>(s.bodyBytesMin) + random_.Below(span);
  const std::size_t used = out.size() - start;
  if (length > used)
    out.insert(out.end(), length - used, static_cast<std::uint8_t>('a' + index_ % 26));
}

void MessageMix::AppendBody(std::vector<std::uint8_t>& out, std::int32_t source) {
  if (settings_.bodyBytesMax > 0) {
    AppendFillerBody(out);
    return;
  }
  const std::uint64_t kind = random_.Below(10000);
  const std::uint64_t n = random_.Below(100000);
  if (kind < 2) {
    // A very long message, beyond the 100000 bytes a reader keeps.
    AppendFormat(out, "dump {}: ", n);
    out.insert(out.end(), 150000 + random_.Below(50000), static_cast<std::uint8_t>('A' + n % 26));
  } else if (kind < 30) {
    AppendFormat(out, "stack trace {}: ", n);
    out.insert(out.end(), 4000 + random_.Below(16000), static_cast<std::uint8_t>('.'));
  } else if (kind < 400) {
    // Invalid UTF-8: a lone continuation byte, a cut sequence, bytes 0xFE/0xFF.
    AppendFormat(out, "raw bytes {} ", n);
    Append(out, "\x80 \xC3\x28 \xE2\x82 \xFE\xFF end");
  } else if (kind < 900) {
    AppendFormat(out, "Benutzer \xE2\x80\x98m\xC3\xBCller{}\xE2\x80\x99 angemeldet \xE2\x80\x94 ok",
                 n % 50);
  } else if (kind < 1100) {
    AppendFormat(out, "\xE3\x83\xAD\xE3\x82\xB0\xE3\x82\xA4\xE3\x83\xB3 {} \xF0\x9F\x94\x92", n);
  } else if (kind < 5000) {
    AppendFormat(out, "sshd[{}]: Accepted publickey for user{} from 192.0.2.{} port {} ssh2",
                 1000 + n % 9000, n % 40, n % 254 + 1, 1024 + n % 60000);
  } else if (kind < 8000) {
    AppendFormat(out, "kernel: eth{}: link {} at {} Mbps (src {})", n % 4, n % 2 ? "up" : "down",
                 n % 3 ? 1000 : 100, source);
  } else {
    AppendFormat(out, "CRON[{}]: (root) CMD (run-parts /etc/cron.hourly) #{}", 2000 + n % 5000, n);
  }
}

void MessageMix::Next(LegacyMessage& message) {
  std::int64_t time;
  if (runLeft_ > 0) {
    // A run of equal times: across banks these are ties, within a bank the
    // writer moves each to the next free tick.
    --runLeft_;
    time = lastTime_;
  } else {
    // Evenly spread over the range, with jitter inside each slot.
    const auto& s = settings_;
    const std::int64_t slot = s.rangeTicks / std::max<std::int64_t>(s.messages, 1);
    time = s.firstTick + static_cast<std::int64_t>(static_cast<long double>(s.rangeTicks) *
                                                   static_cast<long double>(index_) /
                                                   static_cast<long double>(s.messages));
    if (slot > 1)
      time += static_cast<std::int64_t>(random_.Below(static_cast<std::uint64_t>(slot)));
    time = std::max(time, lastTime_);
    if (random_.Chance(150)) runLeft_ = 1 + static_cast<int>(random_.Below(5));
  }
  lastTime_ = time;
  ++index_;

  const int severity = PickSeverity();
  // A few chatty sources: the square favours low Ids.
  const std::uint64_t r = random_.Below(1u << 16);
  const auto source = static_cast<std::int32_t>(
      1 + ((r * r * static_cast<std::uint64_t>(settings_.sources)) >> 32));
  message.ref = LegacyRefOf(time, BankOfSeverity(severity));
  message.source = std::min<std::int32_t>(source, settings_.sources);
  message.data.clear();
  AppendPrefix(message.data, static_cast<int>(random_.Below(24)), severity);
  AppendBody(message.data, message.source);
}

}  // namespace migrel::make_legacy
