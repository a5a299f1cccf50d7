// Helpers of the dialog tests: boxes answered by the test, modal windows
// answered from the event loop, generated 5.x storages.
#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "app/message_boxes.h"

namespace migrel::test {

// Answers every question as told and records every box as (caption, text),
// and for each question whether Cancel was its default button and the labels
// of the buttons that go on.
class ScriptedBoxes : public migrel::MessageBoxes {
 public:
  bool answer = true;
  // With `answer`: a question with a second way on is answered with it.
  bool other = false;
  std::vector<std::pair<QString, QString>> warnings;
  std::vector<bool> cancelDefaults;
  std::vector<QString> okTexts;
  std::vector<QString> otherTexts;
  std::vector<std::pair<QString, QString>> errors;
  std::vector<std::pair<QString, QString>> notices;  // boxes with a warning icon and OK

  migrel::QuestionAnswer ask(const QString& text, const QString& caption, bool cancelIsDefault,
                             const QString& okText, const QString& otherText) override {
    warnings.emplace_back(caption, text);
    cancelDefaults.push_back(cancelIsDefault);
    okTexts.push_back(okText);
    otherTexts.push_back(otherText);
    if (!answer) return migrel::QuestionAnswer::Cancel;
    return other && !otherText.isEmpty() ? migrel::QuestionAnswer::Other
                                         : migrel::QuestionAnswer::GoOn;
  }
  void error(const QString& text, const QString& caption) override {
    errors.emplace_back(caption, text);
  }
  void warn(const QString& text, const QString& caption) override {
    notices.emplace_back(caption, text);
  }
};

// Calls `answer` once a window of type T is the active modal (or popup)
// window; checks every 10 ms from the event loop, for up to 10 s.
template <class T>
void whenShown(std::function<void(T*)> answer) {
  auto* timer = new QTimer;
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, answer] {
    QWidget* shown = QApplication::activePopupWidget();
    if (shown == nullptr) shown = QApplication::activeModalWidget();
    if (T* window = qobject_cast<T*>(shown)) {
      timer->stop();
      timer->deleteLater();
      answer(window);
    } else if (++*tries > 1000) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start(10);
}

// Writes a 5.x storage of `messages` messages from 12 sources over `days`
// days from 2024-03-30 into `folder` with the project's generator.
void generateStorage(const std::filesystem::path& folder, int messages, int days);

// The lines of a text box, without the empty line after a final line end.
QStringList linesOf(const QString& text);

}  // namespace migrel::test
