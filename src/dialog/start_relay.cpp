#include "dialog/start_relay.h"

namespace migrel {

bool StartRelay::confirm(const std::u16string& text, const std::u16string& caption) {
  return ask({text, caption, false, u"OK", {}}) == QuestionAnswer::GoOn;
}

bool StartRelay::confirmForeignEntries(const std::u16string& text, const std::u16string& caption) {
  return ask({text, caption, true, u"&Delete", {}}) == QuestionAnswer::GoOn;
}

ConversionUi::SameAddressAnswer StartRelay::askMergeSameAddress(const std::u16string& text,
                                                                const std::u16string& caption) {
  return ask({text, caption, false, u"&Merge", {}}) == QuestionAnswer::GoOn
             ? SameAddressAnswer::Merge
             : SameAddressAnswer::Cancel;
}

ConversionUi::ContinueAnswer StartRelay::askContinue(const std::u16string& text,
                                                     const std::u16string& caption) {
  switch (ask({text, caption, false, u"&Continue", u"&Start over"})) {
    case QuestionAnswer::GoOn:
      return ContinueAnswer::Continue;
    case QuestionAnswer::Other:
      return ContinueAnswer::StartOver;
    case QuestionAnswer::Cancel:
      break;
  }
  return ContinueAnswer::Cancel;
}

QuestionAnswer StartRelay::ask(DialogQuestion question) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (abandoned_) return QuestionAnswer::Cancel;
  question_ = std::move(question);
  answer_.reset();
  lock.unlock();
  wake_();
  lock.lock();
  answered_.wait(lock, [this] { return answer_.has_value() || abandoned_; });
  const QuestionAnswer answer =
      abandoned_ ? QuestionAnswer::Cancel : answer_.value_or(QuestionAnswer::Cancel);
  question_.reset();
  answer_.reset();
  return answer;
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
    // Steps A, B, C before a takeStep() cause one wake and deliver only C; the next step wakes
    // again.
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

void StartRelay::answer(QuestionAnswer answer) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!question_) return;
    answer_ = answer;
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
