// A dialog view without a window for the model's tests: it records what the
// model shows, answers questions as told, and lets a test wait for the
// model's threads to wake it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "dialog/dialog_model.h"
#include "dialog/dialog_view.h"

namespace migrel::test {

class FakeDialogView : public migrel::DialogView {
 public:
  std::map<migrel::DialogControl, std::u16string> texts;
  std::map<migrel::DialogControl, bool> enabled;
  std::vector<std::u16string> progressTexts;  // every progress text, in order
  int progress = 0;
  migrel::DialogControl focus = migrel::DialogControl::Convert;
  bool answer = true;  // false: every question is answered with Cancel
  // With `answer`: a question with a second way on is answered with it.
  bool other = false;
  std::vector<migrel::DialogQuestion> questions;
  std::vector<std::pair<std::u16string, std::u16string>> errors;    // (caption, text)
  std::vector<std::pair<std::u16string, std::u16string>> warnings;  // (caption, text)
  bool refreshing = false;
  int closes = 0;

  void setText(migrel::DialogControl control, const std::u16string& text) override;
  void setEnabled(migrel::DialogControl control, bool on) override { enabled[control] = on; }
  void setFocus(migrel::DialogControl control) override { focus = control; }
  void setProgress(int perMille) override { progress = perMille; }
  migrel::QuestionAnswer ask(const migrel::DialogQuestion& question) override;
  void showError(const std::u16string& text, const std::u16string& caption) override {
    errors.emplace_back(caption, text);
  }
  void showWarning(const std::u16string& text, const std::u16string& caption) override {
    warnings.emplace_back(caption, text);
  }
  void setRefreshing(bool on) override { refreshing = on; }
  void wake() override;
  void close() override { ++closes; }

  // Ticks `model` each time a thread woke the view (and at least once) until
  // `done` holds; false when no wake came for 60 s.
  template <class Done>
  bool tickUntil(migrel::DialogModel& model, Done done) {
    model.tick();
    while (!done()) {
      if (!waitForWake()) return false;
      model.tick();
    }
    return true;
  }

  // Forgets everything recorded; answers OK again.
  void reset();

  // The lines of the results box, without the empty one after the last end.
  std::vector<std::u16string> resultLines() const;

 private:
  bool waitForWake();

  std::mutex mutex_;
  std::condition_variable woken_;
  int wakes_ = 0;
};

}  // namespace migrel::test
