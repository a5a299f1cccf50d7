// What the message transfer did, for the progress display and the summary.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string>

#include "conversion/verify/content_checksum.h"
#include "writer/file_failure.h"

namespace migrel {

// How many messages of one kind were not converted, and the first and last
// of their 5.x times (ticks since 1601).
struct TimeSpanTally {
  std::int64_t count = 0;
  std::int64_t first = 0;
  std::int64_t last = 0;

  void add(std::int64_t time);
};

// The messages read that are not in the destination, by why, with what
// identifies them. Each one was also an error line, so the error limit
// bounds what is kept here.
struct NotConvertedTally {
  // Source Ids not in the Sources table, and their messages.
  std::int64_t unknownSource = 0;
  std::set<std::int64_t> unknownSourceIds;
  // Times no message reference can hold.
  TimeSpanTally beyondRange;
  // Long texts that could not be read again whole.
  TimeSpanTally notReadWhole;
  // Messages whose write into the destination failed.
  TimeSpanTally writeFailed;
};

struct TransferTally {
  // Records taken from the 5.x storage so far, whatever became of them.
  // Written by the worker, read by the front end while it runs.
  std::atomic<std::int64_t> messagesRead{0};

  // The rest is written by the worker only and read after it was joined.
  // Messages in the destination storage, by 5.x bank and by severity: those
  // whose write returned true, less those abandoned since.
  std::int64_t writtenPerBank[5] = {};
  std::int64_t writtenPerSeverity[8] = {};
  // Content of the messages whose write returned true, and the longest of
  // their texts in bytes.
  ContentChecksum written;
  std::uint64_t longestText = 0;
  // Messages the writer dropped after their write had returned true, because
  // the commit of their transaction failed or an error rolled it back.
  std::int64_t abandoned = 0;
  // Content of those of them the transfer could tell (all but when the writer
  // lost messages it had stored before the transfer kept track of them).
  ContentChecksum lost;

  // Messages read and not written, by why (messages lost to a failed commit
  // are `abandoned`).
  NotConvertedTally notConverted;

  // Rows of the source dated before 1601, which no read reaches; each bank
  // that holds some is reported once at the end.
  std::int64_t beforeRange = 0;
  // Rows of damaged banks that no read could reach: what the banks' own
  // counters hold minus what was read from them.
  std::int64_t unreadable = 0;

  // Failures of the destination's data files (creation, opening, insertion,
  // commit, checkpoint), each reported by an error line, and the first one's
  // line (UTF-8).
  std::int64_t fileFailures = 0;
  std::string firstFileFailure;
  // The first file (UTF-8 path) that could not be written because the
  // destination's disk was full -- a data file, or the storage index when the
  // start failed on it; empty while the disk never was full.
  std::string diskFullFile;

  // Messages that are in the destination storage.
  std::int64_t converted() const { return static_cast<std::int64_t>(written.count) - abandoned; }
  // True when the content of the destination is known: every abandoned
  // message is in `lost`.
  bool contentKnown() const { return static_cast<std::int64_t>(lost.count) == abandoned; }
  // The content checksum of the messages in the destination storage; right
  // when contentKnown().
  std::uint64_t convertedSum() const { return written.sum - lost.sum; }
};

// Counts `failure`, reported as `line`, in `tally`: the number of failures,
// the first one's line, and the first file at which the disk was full.
void tallyFileFailure(const migrel::FileFailure& failure, const std::string& line,
                      TransferTally& tally);

}  // namespace migrel
