// The boxes the dialog shows besides itself: the questions before deleting
// and failures. Behind an interface so that tests answer them instead of a
// user.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "dialog/dialog_view.h"
#include "winui/dialog_window.h"

namespace migrel {

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // A box owned by `owner` with a warning icon and the buttons `okText`
  // (which goes on, "OK" or named for what it does), `otherText` (goes on
  // another way; no such button when empty) and Cancel, the default one
  // Cancel when `cancelIsDefault`, otherwise the first.
  virtual QuestionAnswer ask(migrel::WindowHandle owner, const std::u16string& text,
                             const std::u16string& caption, bool cancelIsDefault,
                             const std::u16string& okText, const std::u16string& otherText) = 0;
  // A box owned by `owner` with an error icon and an OK button.
  virtual void error(migrel::WindowHandle owner, const std::u16string& text,
                     const std::u16string& caption) = 0;
  // A box owned by `owner` with a warning icon and an OK button.
  virtual void warn(migrel::WindowHandle owner, const std::u16string& text,
                    const std::u16string& caption) = 0;
};

// The system's boxes, modal to their owner and centred over it.
class CentredMessageBoxes : public MessageBoxes {
 public:
  QuestionAnswer ask(migrel::WindowHandle owner, const std::u16string& text,
                     const std::u16string& caption, bool cancelIsDefault,
                     const std::u16string& okText, const std::u16string& otherText) override {
    if (otherText.empty()) {
      return migrel::askCentred(owner, text, caption, cancelIsDefault, okText)
                 ? QuestionAnswer::GoOn
                 : QuestionAnswer::Cancel;
    }
    switch (migrel::chooseCentred(owner, text, caption, cancelIsDefault, okText, otherText)) {
      case BoxChoice::First:
        return QuestionAnswer::GoOn;
      case BoxChoice::Second:
        return QuestionAnswer::Other;
      case BoxChoice::Cancel:
        break;
    }
    return QuestionAnswer::Cancel;
  }
  void error(migrel::WindowHandle owner, const std::u16string& text,
             const std::u16string& caption) override {
    migrel::showErrorCentred(owner, text, caption);
  }
  void warn(migrel::WindowHandle owner, const std::u16string& text,
            const std::u16string& caption) override {
    migrel::showWarningCentred(owner, text, caption);
  }
};

// Asks the user for a folder, starting at `start` (the folder typed);
// nullopt when the user cancels.
using FolderPicker = std::function<std::optional<std::u16string>(migrel::WindowHandle owner,
                                                                 const std::u16string& start)>;

}  // namespace migrel
