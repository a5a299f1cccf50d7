// The boxes the dialog shows besides itself: the questions before deleting
// and failures. Behind an interface so that tests answer them instead of a
// user.
#pragma once

#include <windows.h>

#include <string>

namespace migrel {

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // A box owned by `owner` with a warning icon and the buttons OK and
  // Cancel, the default one Cancel when `cancelIsDefault`, else OK; true for OK.
  virtual bool ask(HWND owner, const std::u16string& text, const std::u16string& caption,
                   bool cancelIsDefault) = 0;
  // A box owned by `owner` with an error icon and an OK button.
  virtual void error(HWND owner, const std::u16string& text, const std::u16string& caption) = 0;
};

// The system's message boxes, modal to their owner and centred over it (the
// system would centre them on the screen). Each blocks its caller, running
// a message loop of its own, until it is answered.
class CenteredMessageBoxes : public MessageBoxes {
 public:
  bool ask(HWND owner, const std::u16string& text, const std::u16string& caption,
           bool cancelIsDefault) override;
  void error(HWND owner, const std::u16string& text, const std::u16string& caption) override;
};

// Moves `window` so that its centre lies on the centre of `owner`, kept
// inside the work area of the monitor it lands on.
void centreOver(HWND window, HWND owner);

}  // namespace migrel
