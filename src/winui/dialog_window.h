// A dialog window of the running program, made from one of its resource
// templates (Windows only: the Windows dialog is built on it). What the
// window's code needs of the system without seeing it: the controls by id,
// their texts, states and lists, a progress bar, a refresh timer and a wake
// that any thread may call, the system's message boxes and folder picker,
// the About box on the system menu and F1, a layout that keeps the controls
// in place when the window is resized, and a picture of the window.
//
// One thread: every member but wake() runs on the thread that made the
// window; the events are called there too.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace migrel {

// A window of the system (HWND on Windows), for owners and tests.
using WindowHandle = void*;

// How each edge of a control follows the growth of the window's client
// area: 0 stays with the left or top edge, 1 moves with the right or bottom
// edge, between splits the growth with its neighbours.
struct Anchor {
  double left = 0;
  double right = 0;
  double top = 0;
  double bottom = 0;
};

struct AnchoredControl {
  int id;
  Anchor anchor;
};

// The resources the window is made of.
struct DialogResources {
  int dialogTemplate = 0;
  int aboutTemplate = 0;   // shown by the system menu's entry and by F1
  int aboutDetailsId = 0;  // a text of the About box that shows aboutDetails
  std::u16string aboutDetails;
  int aboutMenuString = 0;  // the string resource of that entry's text
  int aboutCommand = 0;     // the entry's system command (low four bits clear)
  int icon = 0;
  int firstFocus = 0;  // the control that has the focus when the window opens; 0: the first
  std::vector<AnchoredControl> anchors;
};

// What a control tells of the user's action.
enum class ControlEvent {
  Clicked,  // a button
  Edited,   // a text box's or an editable list's text changed (also by a choice from its list)
};

struct DialogEvents {
  // The window and its controls exist; the layout is taken after this.
  std::function<void()> opened;
  std::function<void(int id, ControlEvent event)> control;
  // The refresh timer ran out, or wake() was called.
  std::function<void()> tick;
  // The close box, Alt+F4, the system menu's Close or Escape.
  std::function<void()> closeRequested;
};

class DialogWindow {
 public:
  DialogWindow(DialogResources resources, DialogEvents events);
  // Destroys a modeless window still open.
  ~DialogWindow();
  DialogWindow(const DialogWindow&) = delete;
  DialogWindow& operator=(const DialogWindow&) = delete;

  // Makes the window and runs it modally; returns once close() was called.
  void runModal();
  // Makes the window modeless and shows it; the thread's message loop must
  // pass its messages through the window (see runMessageLoop). False on
  // failure.
  bool create();
  // The window; null before it is made and after it has closed.
  WindowHandle handle() const;
  // Ends the window (from an event or later).
  void close();

  void setText(int id, const std::u16string& text);
  std::u16string text(int id) const;
  void setEnabled(int id, bool enabled);
  void setVisible(int id, bool visible);
  // Moves the focus the dialog's own way (the default button follows it).
  void setFocus(int id);
  // Scrolls a text box to its end.
  void scrollToEnd(int id);
  // Shows a text box in a fixed-pitch font of the dialog's font's height.
  void useFixedPitchFont(int id);
  // How many characters of its font (fixed-pitch) a line of a text box
  // holds now; 0 when not known.
  int textColumns(int id) const;
  // A list's entries: text and value; the chosen entry's value, or nullopt.
  void addEntry(int id, const std::u16string& text, long value);
  void choose(int id, int index);
  std::optional<long> chosenValue(int id) const;
  // An editable list completes what is typed into it from here on: after
  // each character that lengthens its text at the end, the first entry that
  // begins with the text, in any case, fills the box with the part not typed
  // selected, so that the next character replaces it; a deletion completes
  // nothing.
  void completeFromList(int id);
  // A progress bar's position in per mille; below 0 shows it busy.
  void setProgress(int id, int perMille);

  // While on, tick every `intervalMs`.
  void setRefreshing(bool on, unsigned intervalMs);
  // Any thread: makes the window's thread tick soon, never waiting for it.
  // Dropped once the window is gone.
  void wake();

  // Modal boxes owned by the window and centred over it (see askCentred).
  bool ask(const std::u16string& text, const std::u16string& caption, bool cancelIsDefault,
           const std::u16string& okText = {});
  void showError(const std::u16string& text, const std::u16string& caption);
  // The system's folder picker over the window (see pickFolder).
  std::optional<std::u16string> pickFolder(const std::u16string& start);
  // Writes the window's pixels on the screen, frame included, as PNG; the
  // window must be visible and on top. False on failure.
  bool savePicture(const std::filesystem::path& file);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Runs the thread's message loop for a modeless window until it is gone or
// endMessageLoop() is called on this thread.
void runMessageLoop(const DialogWindow& window);
void endMessageLoop();

// A box with a warning icon and the buttons `okText` (OK when empty) and
// Cancel (Cancel the default when `cancelIsDefault`), modal to `owner` and
// centred over it; true for the first.
bool askCentred(WindowHandle owner, const std::u16string& text, const std::u16string& caption,
                bool cancelIsDefault, const std::u16string& okText = {});
// Which button answered chooseCentred.
enum class BoxChoice { First, Second, Cancel };
// A box with a warning icon and the buttons `firstText`, `secondText` and
// Cancel (the default when `cancelIsDefault`, otherwise the first), modal
// to `owner` and centred over it. Escape and the close button answer Cancel.
BoxChoice chooseCentred(WindowHandle owner, const std::u16string& text,
                        const std::u16string& caption, bool cancelIsDefault,
                        const std::u16string& firstText, const std::u16string& secondText);
// A box with an error icon and OK, modal to `owner` (may be null) and
// centred over it.
void showErrorCentred(WindowHandle owner, const std::u16string& text,
                      const std::u16string& caption);
// The same with a warning icon.
void showWarningCentred(WindowHandle owner, const std::u16string& text,
                        const std::u16string& caption);

// The system's folder picker, modal to `owner`, opened at `start` or the
// nearest of its parents that exists; nullopt when the user cancels. Needs
// a DialogSession on the calling thread.
std::optional<std::u16string> pickFolder(WindowHandle owner, const std::u16string& start);

// What dialogs need on the thread that shows them while it lives: the
// common controls registered and COM for the shell's folder picker.
class DialogSession {
 public:
  DialogSession();
  ~DialogSession();
  DialogSession(const DialogSession&) = delete;
  DialogSession& operator=(const DialogSession&) = delete;

 private:
  bool com_ = false;
};

}  // namespace migrel
