// The Tm keys of the rows a writer inserts: message times made unique.
#pragma once

#include <cstdint>
#include <limits>

namespace migrel {

// A sequence of keys starts at a message's own time and grows by one for every
// later message whose time falls inside the sequence, so messages with equal or
// closely spaced times get t, t+1, t+2, ... A message later than the last key
// handed out, or earlier than the sequence's start, starts a new sequence at its time.
// The keys go on across data files and across closing and reopening.
class KeySequence {
 public:
  // What a sequence is between two keys: enough to go on with it later (a
  // conversion resumed) so that it hands out the keys it would have.
  struct State {
    std::int64_t base = 0;
    std::int64_t offset = 0;
    // Whether a key was handed out; `last` is then the latest (the sequence's
    // keys only grow while the times they are asked for do not fall).
    bool any = false;
    bool operator==(const State&) const = default;
  };

  // The key of a message of storage time `time`.
  std::int64_t next(std::int64_t time) {
    state_.any = true;
    if (state_.base <= time && time <= state_.base + state_.offset) {
      ++state_.offset;
      return state_.base + state_.offset;
    }
    state_.base = time;
    state_.offset = 0;
    return time;
  }

  // The key after the last one handed out, when that one was taken in the
  // file; the sequence grows by one.
  std::int64_t skipTaken() {
    ++state_.offset;
    return state_.base + state_.offset;
  }

  const State& state() const { return state_; }
  void restore(const State& state) { state_ = state; }
  // The last key handed out; the lowest key there is when none was.
  std::int64_t lastKey() const {
    return state_.any ? state_.base + state_.offset : std::numeric_limits<std::int64_t>::min();
  }

 private:
  State state_;
};

}  // namespace migrel
