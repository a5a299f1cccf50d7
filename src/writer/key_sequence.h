// The Tm keys of the rows a writer inserts: message times made unique.
#pragma once

#include <cstdint>

namespace migrel {

// A sequence of keys starts at a message's own time and grows by one for every
// later message whose time falls inside the sequence, so messages with equal or
// closely spaced times get t, t+1, t+2, ... A message later than the last key
// handed out, or earlier than the sequence's start, starts a new sequence at its time.
// The keys go on across data files and across closing and reopening.
class KeySequence {
 public:
  // The key of a message of storage time `time`.
  std::int64_t next(std::int64_t time) {
    if (base_ <= time && time <= base_ + offset_) {
      ++offset_;
      return base_ + offset_;
    }
    base_ = time;
    offset_ = 0;
    return time;
  }

  // The key after the last one handed out, when that one was taken in the
  // file; the sequence grows by one.
  std::int64_t skipTaken() {
    ++offset_;
    return base_ + offset_;
  }

 private:
  std::int64_t base_ = 0;
  std::int64_t offset_ = 0;
};

}  // namespace migrel
