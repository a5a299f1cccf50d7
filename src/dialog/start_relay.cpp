#include "dialog/start_relay.h"

namespace migrel {

bool StartRelay::confirm(const std::u16string& text, const std::u16string& caption) {
  return ask({text, caption, false});
}

bool StartRelay::confirmForeignEntries(const std::u16string& text, const std::u16string& caption) {
  return ask({text, caption, true, u"&Delete"});
}

ConversionUi::SameAddressAnswer StartRelay::askMergeSameAddress(const std::u16string& text,
                                                                const std::u16string& caption) {
  return ask({text, caption, false, u"&Merge"}) ? SameAddressAnswer::Merge
                                                : SameAddressAnswer::Cancel;
}

bool StartRelay::ask(DialogQuestion question) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (abandoned_) return false;
  question_ = std::move(question);
  answer_.reset();
  lock.unlock();
  wake_();
  lock.lock();
  answered_.wait(lock, [this] { return answer_.has_value() || abandoned_; });
  const bool ok = answer_.value_or(false) && !abandoned_;
  question_.reset();
  answer_.reset();
  return ok;
}

void StartRelay::showError(const std::u16string& text, const std::u16string& caption) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    errors_.emplace_back(text, caption);
  }
  wake_();
}

void StartRelay::showStep(const std::u16string& text) {
  bool taken = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    taken = !step_.has_value();
    step_ = text;
  }
  // One wake until the window took the step: emptying a folder of many
  // entries must not flood the window with wakes.
  if (taken) wake_();
}

void StartRelay::showResults(const std::u16string& text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finalResults_ = text;
  }
  wake_();
}

std::optional<DialogQuestion> StartRelay::pendingQuestion() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (answer_.has_value()) return std::nullopt;  // answered, not yet taken
  return question_;
}

void StartRelay::answer(bool ok) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!question_) return;
    answer_ = ok;
  }
  answered_.notify_all();
}

std::vector<std::pair<std::u16string, std::u16string>> StartRelay::takeErrors() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(errors_, {});
}

std::optional<std::u16string> StartRelay::takeStep() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(step_, std::nullopt);
}

std::optional<std::u16string> StartRelay::takeFinalResults() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(finalResults_, std::nullopt);
}

void StartRelay::abandon() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    abandoned_ = true;
  }
  answered_.notify_all();
}

}  // namespace migrel
