// The interface through which the system reaches a 5.x syslog storage.
//
// Status words: every operation that returns a status returns 0 for success,
// otherwise (phase << 16) | (code & 0xFFFF), where the phase is the step of the
// operation that failed and the code is the database engine's primary result
// code (for some steps multiplied by a fixed factor that tells the failing
// statement apart) or, for file deletion, the system's error number. A few
// fixed words have their own meaning (the constants below). Callers that only
// need success or failure test the low 16 bits.
//
// No operation throws, logs or shows anything.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "legacy/legacy_message.h"
#include "legacy/syslog_source.h"

namespace migrel {

class CSyslogSources;

// A stretch of a bank that a read could not get through (a damaged page).
// The read stepped around it and went on with the row at `resumedAt`; when
// `resumed` is false no row after `firstUnread` could be reached.
struct LegacyReadDamage {
  int bank = 0;
  std::int64_t firstUnread = 0;  // smallest time whose rows could not be read
  std::int64_t resumedAt = 0;    // the time of the first row read after them
  bool resumed = false;
  int code = 0;  // the engine's result code of the failed step
};

// The 5.x storage interface: a storage of common.bank and five banks, reached
// through status words. "CZR" is the interface's historical class prefix.
class CZRStorage {
 public:
  // Open or CreateOrUpgrade on an open storage; Close on a closed one;
  // Reserved on an open one; a nested transaction step; CommitMessages.
  static constexpr std::uint32_t kStatusWrongState = 0x0000FFFF;
  // Base-class Open/Close in the wrong state; bank index above 4; a missing
  // message or output; a missing argument.
  static constexpr std::uint32_t kStatusInvalid = 0xFFFFFFFF;
  // AddMessage with a reference whose bank bits are 5 to 7.
  static constexpr std::uint32_t kStatusBadBank = 0xFFFFFFFE;
  // An operation that needs an open storage, called while it is closed.
  static constexpr std::uint32_t kStatusNotOpen = 0xFFFFFFFD;

  static constexpr int kBankCount = 5;
  // Bank mask selecting all five banks.
  static constexpr std::uint32_t kAllBanks = 0x1F;

  CZRStorage() = default;
  CZRStorage(const CZRStorage&) = delete;
  CZRStorage& operator=(const CZRStorage&) = delete;

  // The virtual operations, in the order of their slots.

  virtual ~CZRStorage();
  // Base behaviour: kStatusInvalid when already open, else marks it open.
  virtual std::uint32_t Open();
  // Base behaviour: kStatusInvalid when not open, else marks it closed.
  virtual std::uint32_t Close();
  virtual std::uint32_t DeleteFiles() = 0;
  virtual std::uint32_t SetVarText(const std::u16string& value, const std::string& name) = 0;
  virtual std::uint32_t SetVarInt(std::int64_t value, const std::string& name) = 0;
  virtual std::uint32_t GetVarText(std::u16string& value, const std::string& name) = 0;
  virtual std::uint32_t GetVarInt(std::int64_t& value, const std::string& name) = 0;
  // A slot of the 5.x interface that does nothing: kStatusWrongState on an
  // open storage, kStatusNotOpen on a closed one (the storage tests pin both).
  virtual std::uint32_t Reserved() = 0;
  virtual std::uint32_t ClearDnsCache() = 0;
  virtual std::uint32_t PutDnsCacheEntry(std::uint64_t addressHigh, std::uint64_t addressLow,
                                         const std::string& name, std::int32_t time,
                                         std::int32_t slot) = 0;
  virtual std::uint32_t LoadSources(CSyslogSources& sources) = 0;
  virtual std::uint32_t SaveSource(const SyslogSource& source) = 0;
  virtual std::uint32_t ReadSourceCounts(int bank, std::vector<std::int32_t>& ids,
                                         std::vector<std::int64_t>& counts) = 0;
  virtual std::uint32_t AddMessage(LegacyMessage* message, const std::string* aux) = 0;
  virtual std::uint32_t CommitMessages() = 0;
  virtual std::uint32_t AddMessages(const std::vector<LegacyMessage*>& messages) = 0;
  virtual std::uint32_t DeleteMessages(const std::vector<std::int64_t>& refs) = 0;
  virtual std::uint32_t GetMessages(const std::vector<std::int64_t>& refs, std::int32_t maxBytes,
                                    bool withAux, LegacyMessageBatch* out) = 0;
  virtual std::uint32_t ReadMessages(const std::uint32_t* count, std::uint32_t bankMask,
                                     std::int32_t maxBytes, bool withAux,
                                     const std::vector<std::int32_t>& filter, std::int64_t from,
                                     std::int64_t* to, LegacyMessageBatch* out,
                                     std::vector<std::int32_t>* perBank) = 0;
  virtual std::uint32_t Vacuum() = 0;
  virtual std::uint32_t PurgeUnusedSources(CSyslogSources& sources, bool& changed) = 0;
  virtual std::uint32_t DeleteOlderThan(const std::vector<std::int64_t>& cutoffs,
                                        std::stop_token stopEvent) = 0;
  virtual std::int64_t NewestTime(int bank) = 0;
  virtual std::int64_t CountMessages(std::uint32_t bankMask) = 0;
  virtual std::uint32_t ReadDayCounts(int bank, std::vector<std::int64_t>& out) = 0;
  virtual std::uint32_t ClearBackups() = 0;
  virtual std::uint32_t CreateOrUpgrade() = 0;

  bool IsOpen() const { return isOpen; }

  // Appends all bytes of the message `ref` names (Msg, never cut) to `out`.
  // 0; kStatusInvalid for bank bits 5..7 or when no message has that
  // reference; otherwise the read failed and nothing was appended. This base
  // reads the message with GetMessages; a storage that can copy the bytes
  // without holding them twice overrides it.
  virtual std::uint32_t AppendMessageBytes(std::int64_t ref, std::string& out);

  // The damaged stretches that reads met since the last call, each one once
  // however often reads pass it. None for a storage without such reads.
  virtual std::vector<LegacyReadDamage> TakeReadDamage() { return {}; }

 protected:
  bool isOpen = false;
};

// (phase << 16) | (code & 0xFFFF); 0 stays 0 only when the code is 0.
inline constexpr std::uint32_t MakeZRStatus(std::uint32_t phase, std::uint32_t code) {
  return (phase << 16) | (code & 0xFFFFu);
}

}  // namespace migrel
