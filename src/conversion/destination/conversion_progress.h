// How far a conversion got, as its destination's record (destination_record.h)
// keeps it: the point in the 5.x storage's merged read up to which every
// message is in the destination durably, and everything a run needs to go on
// from there as if it had never stopped -- the counts of its summary, the
// content checksum, the Tm keys' state -- plus what identifies the source
// it was read from.
//
// Lines of the record (keys of format 2), numbers in decimal, lists
// comma-separated:
//   next-start           5.x time (ticks since 1601) the next read starts at
//   batch-offset         records of the batch under way read before it (0
//                        after a whole batch; after the last, short, one:
//                        its records), so that a run going on batches as
//                        one run would
//   read                 records read so far, whatever became of them
//   read-per-bank        the same per bank (5)
//   keys                 base,offset,any of the Tm key sequence (KeySequence)
//   written              count,sum: content checksum of the messages stored
//   written-per-bank     messages in the destination per bank (5)
//   written-per-severity ... per severity (8)
//   longest-text         bytes of the longest text stored
//   abandoned            messages lost to failed commits
//   lost                 count,sum: their content checksum
//   unknown-source       messages of unknown sources; unknown-source-ids: their Ids
//   beyond-range, not-read-whole, write-failed   count,first,last (5.x times)
//   file-failures        failures of data files reported
//   last-of-bank         per bank (5), "time:digest" of the last message
//                        converted from it, "-" for none
//   open-file            the data file the writer had open at the point
//                        ("YYYY-MM-DD/YYYY-MM-DD-HH.zrd"; empty for none): the
//                        one file besides those created later that a stop
//                        may have left written after it
//   open-file-rows       the messages it held then
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "writer/key_sequence.h"

namespace migrel {

struct ConversionProgress {
  static constexpr int kBanks = 5;
  static constexpr int kSeverities = 8;

  struct Span {
    std::int64_t count = 0;
    std::int64_t first = 0;
    std::int64_t last = 0;
    bool operator==(const Span&) const = default;
  };
  // The last message converted from a bank: its 5.x time and content digest.
  struct BankMark {
    bool any = false;
    std::int64_t time = 0;
    std::uint64_t digest = 0;
    bool operator==(const BankMark&) const = default;
  };

  std::int64_t nextStart = 0;
  std::uint32_t batchOffset = 0;
  std::int64_t messagesRead = 0;
  std::array<std::int64_t, kBanks> readPerBank{};
  KeySequence::State keys;
  std::uint64_t writtenCount = 0;
  std::uint64_t writtenSum = 0;
  std::array<std::int64_t, kBanks> writtenPerBank{};
  std::array<std::int64_t, kSeverities> writtenPerSeverity{};
  std::uint64_t longestText = 0;
  std::int64_t abandoned = 0;
  std::uint64_t lostCount = 0;
  std::uint64_t lostSum = 0;
  std::int64_t unknownSource = 0;
  std::vector<std::int64_t> unknownSourceIds;
  Span beyondRange;
  Span notReadWhole;
  Span writeFailed;
  std::int64_t fileFailures = 0;
  std::array<BankMark, kBanks> lastOfBank{};
  std::string openFile;
  std::int64_t openFileRows = 0;

  bool operator==(const ConversionProgress&) const = default;

  // Messages in the destination up to this point.
  std::int64_t converted() const { return static_cast<std::int64_t>(writtenCount) - abandoned; }

  // Appends the lines above ("key=value\n") to `text`.
  void appendLines(std::string& text) const;
  // Takes `value` into the field of `key`; false when `key` is none of the
  // lines above or `value` is not of its form (the field then keeps what it
  // had).
  bool parseLine(std::string_view key, std::string_view value);
  // True when `key` is one of the lines above.
  static bool isKey(std::string_view key);
  // True when `key` is the line every progress holds ("next-start").
  static bool marksProgress(std::string_view key) { return key == "next-start"; }
};

}  // namespace migrel
