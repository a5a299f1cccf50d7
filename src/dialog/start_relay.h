// The conversion's side of the dialog model: the start runs on a thread of
// its own and the worker on another, while questions, failures and texts
// must reach the window's thread. Each call is kept here, the window is
// woken, and the model takes the calls on its own thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "conversion/job/conversion_ui.h"
#include "dialog/dialog_view.h"

namespace migrel {

class StartRelay : public ConversionUi {
 public:
  // `wake` is called (on the caller's thread) after each call is kept.
  explicit StartRelay(std::function<void()> wake) : wake_(std::move(wake)) {}

  // The start's thread: keeps the question and waits until the window's
  // thread answered it, or until abandon(); false then. The question about
  // foreign entries goes on with a button "Delete", Cancel its default.
  bool confirm(const std::u16string& text, const std::u16string& caption) override;
  bool confirmForeignEntries(const std::u16string& text, const std::u16string& caption) override;
  // Asked like confirm, with a button "Merge" (the default) that merges and
  // Cancel that declines the start.
  SameAddressAnswer askMergeSameAddress(const std::u16string& text,
                                        const std::u16string& caption) override;
  // Asked like confirm, with the buttons "Continue" (the default), "Start
  // over" and Cancel.
  ContinueAnswer askContinue(const std::u16string& text, const std::u16string& caption) override;
  // The start's thread: kept in order, returns at once.
  void showError(const std::u16string& text, const std::u16string& caption) override;
  // The start's thread: only the latest step is kept, and the window is woken
  // only when it had taken the one before.
  void showStep(const std::u16string& text) override;
  // The worker's last act: kept, returns at once.
  void showResults(const std::u16string& text) override;

  // The window's thread: the question waiting for an answer, if any.
  std::optional<DialogQuestion> pendingQuestion();
  // The window's thread: answers the pending question.
  void answer(QuestionAnswer answer);
  // The window's thread: the failures kept since the last call, in order,
  // as (text, caption).
  std::vector<std::pair<std::u16string, std::u16string>> takeErrors();
  std::optional<std::u16string> takeStep();
  std::optional<std::u16string> takeFinalResults();
  // Answers every waiting and later question with Cancel.
  void abandon();

 private:
  // Cancel once abandoned.
  QuestionAnswer ask(DialogQuestion question);

  std::function<void()> wake_;
  std::mutex mutex_;
  std::condition_variable answered_;
  std::optional<DialogQuestion> question_;
  std::optional<QuestionAnswer> answer_;
  bool abandoned_ = false;
  std::vector<std::pair<std::u16string, std::u16string>> errors_;
  std::optional<std::u16string> step_;
  std::optional<std::u16string> finalResults_;
};

}  // namespace migrel
