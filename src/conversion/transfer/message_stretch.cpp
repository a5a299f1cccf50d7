#include "conversion/transfer/message_stretch.h"

#include <string>
#include <utility>

namespace migrel {

void MessageStretch::release() {
  for (std::size_t i = 0; i < size_; ++i) {
    if (messages_[i].text.capacity() > kKeptTextCapacity) std::string().swap(messages_[i].text);
  }
  size_ = 0;
}

void MessageStretch::fill(ConvertedBatch& batch, std::size_t first) {
  release();
  std::size_t textBytes = 0;
  for (std::size_t i = first;
       i < batch.records.size() && size_ < kMaxMessages && textBytes < kMaxTextBytes; ++i) {
    const ConvertedRecord& record = batch.records[i];
    if (record.outcome != RecordOutcome::Ready) break;
    if (size_ == messages_.size()) messages_.emplace_back();
    migrel::SyslogMessage& message = messages_[size_++];
    message.time = record.time;
    if (record.ownText) {
      message.text = std::move(batch.ownTexts[record.textOffset]);
    } else {
      message.text.assign(batch.text(record));
    }
    message.originator = record.originator;
    message.severity = record.severity;
    message.facility = record.facility;
    textBytes += record.textSize;
  }
}

}  // namespace migrel
