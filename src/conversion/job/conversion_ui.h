// Everything the conversion needs from its front end (dialog or terminal).
#pragma once

#include <string>

namespace migrel {

class ConversionUi {
 public:
  virtual ~ConversionUi() = default;

  // Asks the user to accept a warning (OK/Cancel). True for OK.
  // Called on the thread that runs ConversionJob::start.
  virtual bool confirm(const std::u16string& text, const std::u16string& caption) = 0;

  // Asks to delete entries that are no part of a storage (OK/Cancel, with
  // Cancel as the default answer). True for OK. Called on the thread that
  // runs ConversionJob::start. By default asked like confirm.
  virtual bool confirmForeignEntries(const std::u16string& text, const std::u16string& caption) {
    return confirm(text, caption);
  }

  // The answer to the question whether sources that share an address but
  // differ in name become one originator per address.
  enum class SameAddressAnswer {
    NotAsked,  // not asked: the start goes on without merging (and fails there)
    Merge,     // each such group becomes one originator, as mergeSameAddress does
    Cancel,    // the start ends before anything was changed
  };
  // Asks whether to merge the groups `text` names. Called on the thread that
  // runs start, before the destination is touched. By default not asked (the
  // command line has --merge-same-address instead).
  virtual SameAddressAnswer askMergeSameAddress(const std::u16string& /*text*/,
                                                const std::u16string& /*caption*/) {
    return SameAddressAnswer::NotAsked;
  }

  // The answer to the question whether to continue the conversion that the
  // destination holds (adding only the messages it lacks) or to start over
  // (emptying it, as for any other storage).
  enum class ContinueAnswer {
    NotAsked,   // not asked: the start goes on as without the question
    Continue,   // the start continues the conversion the destination holds
    StartOver,  // the destination is emptied and converted anew
    Cancel,     // the start ends before anything was changed
  };
  // Asks whether to continue the conversion `text` describes. Called on the
  // thread that runs start, before the destination is touched. By default
  // not asked (the command line has --continue instead).
  virtual ContinueAnswer askContinue(const std::u16string& /*text*/,
                                     const std::u16string& /*caption*/) {
    return ContinueAnswer::NotAsked;
  }

  // What the start is doing now ("Emptying the destination: 4,210 of 9,870
  // entries"), for a front end that shows it while it waits. Called on the
  // thread that runs start; must return at once. By default ignored.
  virtual void showStep(const std::u16string& /*text*/) {}

  // Shows a failure of the start. Called on the thread that runs start.
  virtual void showError(const std::u16string& text, const std::u16string& caption) = 0;

  // Hands the worker's final results text to the front end. Called on the
  // worker thread as its last act; must not wait for the front end's thread,
  // which may itself be waiting for the worker to end.
  virtual void showResults(const std::u16string& text) = 0;
};

}  // namespace migrel
