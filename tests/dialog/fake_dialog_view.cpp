#include "fake_dialog_view.h"

namespace migrel::test {

void FakeDialogView::setText(migrel::DialogControl control, const std::u16string& text) {
  texts[control] = text;
  if (control == migrel::DialogControl::Progress) progressTexts.push_back(text);
}

void FakeDialogView::reset() {
  texts.clear();
  enabled.clear();
  progressTexts.clear();
  progress = 0;
  focus = migrel::DialogControl::Convert;
  answer = true;
  other = false;
  questions.clear();
  errors.clear();
  warnings.clear();
  refreshing = false;
  closes = 0;
}

migrel::QuestionAnswer FakeDialogView::ask(const migrel::DialogQuestion& question) {
  questions.push_back(question);
  if (!answer) return migrel::QuestionAnswer::Cancel;
  return other && !question.otherText.empty() ? migrel::QuestionAnswer::Other
                                              : migrel::QuestionAnswer::GoOn;
}

void FakeDialogView::wake() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++wakes_;
  }
  woken_.notify_all();
}

bool FakeDialogView::waitForWake() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Testing the count rather than the bare signal catches a wake that came before the wait began.
  if (!woken_.wait_for(lock, std::chrono::seconds(60), [this] { return wakes_ > 0; })) {
    return false;
  }
  // Wakes merge: three before this point give one return, hence one tick.
  wakes_ = 0;
  return true;
}

std::vector<std::u16string> FakeDialogView::resultLines() const {
  std::vector<std::u16string> lines;
  const auto it = texts.find(migrel::DialogControl::Results);
  if (it == texts.end()) return lines;
  const std::u16string& text = it->second;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find(u"\r\n", start);
    if (end == std::u16string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // With "a\r\nb\r\n" start goes 0, 3, 6; 6 is the size, so no empty last line is added.
    start = end + 2;
  }
  return lines;
}

}  // namespace migrel::test
