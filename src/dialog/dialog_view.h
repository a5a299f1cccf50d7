// What the dialog model needs of a window. The model holds every rule, text
// and state of the conversion dialog; a view (Qt on Linux, Win32 on Windows)
// only shows what it is told and passes the user's actions on.
#pragma once

#include <chrono>
#include <string>

namespace migrel {

// How often a view calls the model's tick() while refreshing is on: often
// enough for the progress to move smoothly, rarely enough to cost nothing.
inline constexpr std::chrono::milliseconds kRefreshInterval{250};

// The controls the model speaks of.
enum class DialogControl {
  Convert,       // the Convert button, also Cancel during a run
  Source,        // the source folder with its browse button
  Destination,   // the destination folder with its browse button
  Zone,          // the storage time zone, editable with completion
  ZoneHint,      // a line beside/under the zone; empty text: nothing shown
  HoursPerFile,  // the list of hours per data file
  Facility,      // the list of default facilities
  Results,       // the results box
  Progress,      // the progress bar's text
};

// A question before something is deleted: a box over the dialog with a
// warning icon and two buttons, the one that goes on (OK, or named for what
// it does) and Cancel; or three, when there are two ways to go on
// ("&Continue", "&Start over", Cancel).
struct DialogQuestion {
  std::u16string text;
  std::u16string caption;
  bool cancelIsDefault = false;  // otherwise the button that goes on is the default
  // The label of the button that goes on, with its mnemonic ("&Delete").
  std::u16string okText = u"OK";
  // The label of a second button that goes on another way, between the
  // first and Cancel; empty: there is none.
  std::u16string otherText;
};

// Which button answered a question.
enum class QuestionAnswer {
  Cancel,  // also Escape and the box's close button
  GoOn,    // the button of okText
  Other,   // the button of otherText
};

class DialogView {
 public:
  virtual ~DialogView() = default;

  // The button's label, the results box's whole text (the view shows its
  // end, in a fixed-pitch font), the progress bar's text or the zone hint
  // ("" hides it).
  // Unsupported for the inputs, whose texts are the user's.
  virtual void setText(DialogControl control, const std::u16string& text) = 0;
  virtual void setEnabled(DialogControl control, bool enabled) = 0;
  virtual void setFocus(DialogControl control) = 0;
  // The progress bar's position in per mille (0 to 1000); -1 shows it busy.
  virtual void setProgress(int perMille) = 0;
  // How many characters of its fixed-pitch font a line of the results box
  // holds at the dialog's first size; 0 when not known (nothing is broken
  // to fit then).
  virtual int resultsColumns() const { return 0; }

  // A modal box centred over the dialog.
  virtual QuestionAnswer ask(const DialogQuestion& question) = 0;
  // A modal box with an error icon and an OK button, centred over the dialog.
  virtual void showError(const std::u16string& text, const std::u16string& caption) = 0;
  // The same with a warning icon.
  virtual void showWarning(const std::u16string& text, const std::u16string& caption) = 0;

  // While on, the model's tick() is called every kRefreshInterval on the
  // window's thread.
  virtual void setRefreshing(bool on) = 0;
  // Any thread: makes the window's thread call the model's tick() soon.
  // Returns at once, never waiting for the window's thread.
  virtual void wake() = 0;
  // Closes the window; the model calls it only when nothing runs any more.
  virtual void close() = 0;
};

}  // namespace migrel
