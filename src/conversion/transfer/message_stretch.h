// The records of a batch that the writing stage hands to the writer at once
// (StorageWriter::writeStretch): Ready records that follow each other, made
// messages.
//
// A stretch ends before a Reported record (whose line comes between the messages
// around it), after kMaxMessages messages or once its texts reach
// kMaxTextBytes: the writer looks at its commit rule only between stretches, so a
// short stretch keeps a due commit from being late by more than a few
// milliseconds, and the copies of the texts stay small. A long message read
// whole (an ownText record) is not copied: its buffer moves into the stretch.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "conversion/transfer/converted_batch.h"
#include "model/syslog_message.h"

namespace migrel {

class MessageStretch {
 public:
  static constexpr std::size_t kMaxMessages = 1024;
  static constexpr std::size_t kMaxTextBytes = std::size_t{1} << 20;

  // Makes the stretch the messages of the Ready records of `batch` from index
  // `first` on, within the bounds above; empty when that record is Reported.
  // The texts of ownText records are moved out of `batch`, not copied (the
  // batch's text of such a record is then gone). Requires
  // first < batch.records.size().
  void fill(ConvertedBatch& batch, std::size_t first);

  // Releases the buffers of long texts (those moved out of a batch among
  // them); the next fill would too.
  void release();

  // The messages, in the order of their records.
  std::span<const migrel::SyslogMessage> messages() const {
    return std::span<const migrel::SyslogMessage>(messages_).first(size_);
  }

 private:
  // Messages are reused from stretch to stretch (their texts keep their buffers), up
  // to a text capacity of kKeptTextCapacity: a long text's buffer is given
  // back after its stretch.
  static constexpr std::size_t kKeptTextCapacity = 4096;

  std::vector<migrel::SyslogMessage> messages_;
  std::size_t size_ = 0;
};

}  // namespace migrel
