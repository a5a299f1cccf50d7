// The Windows dialog driven as a user drives it, through window messages:
// its controls (ids, kinds, texts, places in dialog units, enabled states),
// the tab order, the lists, the ready rule while typing, the browse buttons,
// a real conversion to "Finished." with the check and summary lines, the
// question before deleting foreign entries, close requests and Escape
// during a run, the About box from the system menu and F1, and the layout
// when the window is resized. Boxes are answered by a recording fake.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "conversion/job/progress_line.h"
#include "dialog/dialog_choices.h"
#include "legacy/legacy_fixture.h"
#include "model/time_zone.h"
#include "support/temp_dir.h"
#include "text/utf8.h"
#include "win/dialog_ids.h"
#include "win/migrel_window.h"
#include "winui/windows_window_picture.h"

namespace {

namespace fs = std::filesystem;
using migrel::DialogState;
using migrel::MigrelWindow;

// 2024-03-30 00:00 UTC in 5.x ticks.
constexpr std::int64_t kFirstTick = (1711756800LL * 1000000 + 11644473600000000LL) * 10;
constexpr int kSmallMessages = 3000;
constexpr int kLargeMessages = 150000;  // more than a batch, so a cancel is seen
constexpr auto kRunTimeout = std::chrono::seconds(120);

std::string narrow(const std::u16string& text) {
  return migrel::toUtf8(text);
}

const wchar_t* wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

std::u16string fromWide(const wchar_t* text) {
  return reinterpret_cast<const char16_t*>(text);
}

// The whole text of a window or control.
std::u16string windowText(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return fromWide(text.c_str());
}

std::u16string itemText(HWND dialog, int id) {
  return windowText(GetDlgItem(dialog, id));
}

// Answers every question as told and records every box.
class RecordingBoxes : public migrel::MessageBoxes {
 public:
  struct Box {
    HWND owner;
    std::string caption;
    std::string text;
    bool cancelIsDefault;
    std::string okText;
    std::string otherText;
  };
  bool answer = false;
  std::vector<Box> questions;
  std::vector<Box> errors;
  std::vector<Box> notices;  // boxes with a warning icon and OK

  migrel::QuestionAnswer ask(migrel::WindowHandle owner, const std::u16string& text,
                             const std::u16string& caption, bool cancelIsDefault,
                             const std::u16string& okText,
                             const std::u16string& otherText) override {
    questions.push_back({static_cast<HWND>(owner), narrow(caption), narrow(text), cancelIsDefault,
                         narrow(okText), narrow(otherText)});
    return answer ? migrel::QuestionAnswer::GoOn : migrel::QuestionAnswer::Cancel;
  }
  void error(migrel::WindowHandle owner, const std::u16string& text,
             const std::u16string& caption) override {
    errors.push_back({static_cast<HWND>(owner), narrow(caption), narrow(text), false, "", ""});
  }
  void warn(migrel::WindowHandle owner, const std::u16string& text,
            const std::u16string& caption) override {
    notices.push_back({static_cast<HWND>(owner), narrow(caption), narrow(text), false, "", ""});
  }
};

// Dispatches the thread's messages, as the program's loop does, until
// `done` or `timeout`; false on timeout.
bool pumpUntil(HWND dialog, const std::function<bool()>& done,
               std::chrono::milliseconds timeout = kRunTimeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (dialog != nullptr && IsWindow(dialog) && IsDialogMessageW(dialog, &message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

// A key pressed and released on the keyboard, through the system's input
// (so that F1 becomes a help request as it does for a user), then the
// messages it makes dispatched until `done` (at most 10 s).
void pressKey(HWND dialog, WORD key, const std::function<bool()>& done) {
  SetForegroundWindow(dialog);
  INPUT keys[2] = {};
  keys[0].type = keys[1].type = INPUT_KEYBOARD;
  keys[0].ki.wVk = keys[1].ki.wVk = key;
  keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, keys, sizeof(INPUT));
  pumpUntil(dialog, done, std::chrono::seconds(10));
}

bool enabled(HWND dialog, int id) {
  return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE;
}

std::string text(HWND dialog, int id) {
  return narrow(itemText(dialog, id));
}

// Types into a folder box: the box's text replaced as a user's edit does,
// with its change notification.
void type(HWND dialog, int id, const std::u16string& value) {
  SendMessageW(GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide(value)));
}

// Types into the zone box's edit field as a keyboard does: the old text
// selected and cleared, then character by character, so that the box tells
// its dialog of each change.
void typeZone(HWND dialog, const std::u16string& value) {
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetComboBoxInfo(GetDlgItem(dialog, IDC_ZONE), &info));
  SendMessageW(info.hwndItem, EM_SETSEL, 0, -1);
  SendMessageW(info.hwndItem, WM_CLEAR, 0, 0);
  for (const char16_t c : value) SendMessageW(info.hwndItem, WM_CHAR, c, 1);
}

// Chooses an entry of a list as a user's click does: selection, then the
// notification the list sends.
void choose(HWND dialog, int id, int index) {
  HWND list = GetDlgItem(dialog, id);
  SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

void click(HWND dialog, int id) {
  SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

std::vector<std::string> linesOf(const std::string& all) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find("\r\n", start);
    if (end == std::string::npos) end = all.size();
    lines.push_back(all.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The place of a control in the dialog's client area, in pixels.
RECT clientPlace(HWND dialog, int id) {
  RECT place{};
  GetWindowRect(GetDlgItem(dialog, id), &place);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
  return place;
}

// The first visible top-level window of this thread that `matches`. Asked
// of the thread, not of the foreground, which belongs to the whole Wine
// session (other programs' windows included).
HWND findThreadWindow(const std::function<bool(HWND)>& matches) {
  struct Search {
    const std::function<bool(HWND)>& matches;
    HWND found;
  } search{matches, nullptr};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (!IsWindowVisible(window) || !s->matches(window)) return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A window of this thread with the caption `caption`.
HWND findThreadWindow(const std::u16string& caption) {
  return findThreadWindow([&](HWND window) { return windowText(window) == caption; });
}

// A window of this thread other than `dialog`: a box or a picker it opened.
HWND findOtherWindow(HWND dialog) {
  return findThreadWindow([dialog](HWND window) { return window != dialog; });
}

class WinDialogTest : public ::testing::Test {
 protected:
  // 5.x storages of `messages` messages a millisecond apart, made when a
  // test first needs them.
  fs::path small() { return storage("small", kSmallMessages); }
  fs::path large() { return storage("large", kLargeMessages); }
  fs::path storage(const char* name, int messages) {
    const fs::path folder = dir_ / name;
    if (!fs::exists(folder)) {
      fs::create_directories(folder);
      migrel::legacy_test::SaveSources(folder, {migrel::legacy_test::HostSource()});
      EXPECT_EQ(migrel::legacy_test::AddRows(
                    folder, migrel::legacy_test::RowsEveryMillisecond(messages, kFirstTick)),
                0u);
    }
    return folder;
  }

  // A dialog whose boxes the test answers, zone Europe/Berlin unless told,
  // folders from `dataFolder` unless set.
  HWND open(migrel::WindowServices services = {}) {
    services.boxes = &boxes_;
    if (!services.locateZone) {
      services.locateZone = [] { return migrel::findTimeZone("Europe/Berlin"); };
    }
    services.pickFolder = [this](migrel::WindowHandle owner, const std::u16string& start) {
      picked_.emplace_back(static_cast<HWND>(owner), start);
      return pickerAnswer_;
    };
    services.settled = [this] { ++settled_; };
    window_ = std::make_unique<MigrelWindow>(std::move(services));
    auto dialog = static_cast<HWND>(window_->create());
    EXPECT_NE(dialog, nullptr);
    return dialog;
  }

  HWND openOn(const fs::path& source, const fs::path& destination) {
    window_ = nullptr;
    migrel::WindowServices services;
    services.dataFolder.clear();
    HWND dialog = open(std::move(services));
    type(dialog, IDC_SOURCE, source.u16string());
    type(dialog, IDC_DESTINATION, destination.u16string());
    return dialog;
  }

  // Clicks Convert and waits until nothing runs any more.
  void convertToEnd(HWND dialog) {
    const int before = settled_;
    click(dialog, IDOK);
    ASSERT_TRUE(pumpUntil(dialog, [&] { return settled_ > before; }));
  }

  migrel::test::TempDir dir_;
  RecordingBoxes boxes_;
  std::vector<std::pair<HWND, std::u16string>> picked_;
  std::optional<std::u16string> pickerAnswer_;
  int settled_ = 0;
  std::unique_ptr<MigrelWindow> window_;
};

TEST_F(WinDialogTest, ControlsStandWhereTheTemplatePutsThem) {
  const fs::path data = dir_ / "ProgramData";
  migrel::WindowServices services;
  services.dataFolder = data;
  HWND dialog = open(std::move(services));
  EXPECT_EQ(narrow(windowText(dialog)), "Migrel for Tarvelle (5.x -> 6.2)");
  const LONG_PTR style = GetWindowLongPtrW(dialog, GWL_STYLE);
  EXPECT_TRUE(style & WS_THICKFRAME);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_TRUE(GetWindowLongPtrW(dialog, GWL_EXSTYLE) & WS_EX_APPWINDOW);
  EXPECT_NE(SendMessageW(dialog, WM_GETICON, ICON_BIG, 0), 0);

  struct Control {
    int id;
    const char* kind;
    std::string text;
    RECT units;  // x, y, width, height in dialog units
    bool enabled;
  };
  const Control controls[] = {
      {IDOK, "Button", "&Convert", {10, 113, 300, 17}, true},
      {IDC_SOURCE_LABEL,
       "Static",
       "[&SOURCE] Syslog storage folder (Tarvelle v5.x):",
       {10, 9, 300, 8},
       true},
      {IDC_SOURCE,
       "Edit",
       narrow((data / "Tarvelle" / "Storage").u16string()),
       {10, 19, 258, 14},
       true},
      {IDC_BROWSE_SOURCE, "Button", "&Browse...", {272, 19, 38, 14}, true},
      {IDC_DESTINATION_LABEL,
       "Static",
       "[&DESTINATION] Syslog storage folder (Tarvelle v6.2):",
       {10, 39, 300, 8},
       true},
      {IDC_DESTINATION,
       "Edit",
       narrow((data / "SyslogStorage").u16string()),
       {10, 49, 258, 14},
       true},
      {IDC_BROWSE_DESTINATION, "Button", "Bro&wse...", {272, 49, 38, 14}, true},
      {IDC_ZONE_LABEL, "Static", "Storage time &zone:", {10, 70, 124, 8}, true},
      {IDC_HOURS_PER_FILE_LABEL, "Static", "&Hours per file:", {142, 70, 50, 8}, true},
      {IDC_RESULTS, "Edit", "", {10, 144, 300, 94}, true},
      {IDC_RESULTS_LABEL, "Static", "&Results:", {10, 134, 153, 8}, true},
      {IDC_FACILITY_LABEL, "Static", "Default &facility:", {194, 70, 116, 8}, true},
      {IDC_PROGRESS_TEXT, "Static", "", {10, 243, 300, 8}, true},
      {IDC_PROGRESS, "msctls_progress32", "", {10, 253, 300, 8}, true},
  };
  for (const Control& c : controls) {
    SCOPED_TRACE(c.id);
    HWND control = GetDlgItem(dialog, c.id);
    ASSERT_NE(control, nullptr);
    wchar_t kind[64] = {};
    GetClassNameW(control, kind, 64);
    EXPECT_EQ(narrow(fromWide(kind)), c.kind);
    EXPECT_EQ(text(dialog, c.id), c.text);
    EXPECT_EQ(enabled(dialog, c.id), c.enabled);
    // The system converts a place and a size each on its own.
    RECT expected = c.units;
    MapDialogRect(dialog, &expected);
    const RECT actual = clientPlace(dialog, c.id);
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.top, expected.top);
    EXPECT_EQ(actual.right - actual.left, expected.right);
    EXPECT_EQ(actual.bottom - actual.top, expected.bottom);
  }
  // The drop-down boxes: their closed height is the system's, their places the template's.
  for (const auto& [id, units] : {std::pair{IDC_ZONE, RECT{10, 80, 124, 0}},
                                  {IDC_HOURS_PER_FILE, RECT{142, 80, 44, 0}},
                                  {IDC_FACILITY, RECT{194, 80, 116, 0}}}) {
    SCOPED_TRACE(id);
    RECT expected = units;
    MapDialogRect(dialog, &expected);
    const RECT actual = clientPlace(dialog, id);
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.top, expected.top);
    EXPECT_EQ(actual.right - actual.left, expected.right);
  }
  EXPECT_EQ(text(dialog, IDC_ZONE), "Europe/Berlin");
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, IDC_ZONE_HINT)));
  EXPECT_EQ(GetWindowLongPtrW(GetDlgItem(dialog, IDC_RESULTS), GWL_STYLE) &
                (ES_MULTILINE | ES_READONLY | WS_VSCROLL),
            ES_MULTILINE | ES_READONLY | WS_VSCROLL);
  EXPECT_EQ(SendMessageW(dialog, DM_GETDEFID, 0, 0), MAKELRESULT(IDOK, DC_HASDEFID));
  EXPECT_TRUE(boxes_.errors.empty());
}

// The Tab key goes through the controls in the order they are seen, top to
// bottom and left to right; the focus starts on Convert (Enter converts).
TEST_F(WinDialogTest, TabGoesThroughTheControlsInTheOrderSeen) {
  HWND dialog = open();
  EXPECT_EQ(GetDlgCtrlID(GetFocus()), IDOK);
  const int order[] = {IDOK,
                       IDC_RESULTS,
                       IDC_SOURCE,
                       IDC_BROWSE_SOURCE,
                       IDC_DESTINATION,
                       IDC_BROWSE_DESTINATION,
                       IDC_ZONE,
                       IDC_HOURS_PER_FILE,
                       IDC_FACILITY,
                       IDOK};
  HWND at = GetDlgItem(dialog, IDOK);
  for (std::size_t i = 1; i < std::size(order); ++i) {
    at = GetNextDlgTabItem(dialog, at, FALSE);
    EXPECT_EQ(GetDlgCtrlID(at), order[i]) << "after " << order[i - 1];
  }
  // Each control comes later than the one before it on the screen.
  for (std::size_t i = 3; i + 1 < std::size(order); ++i) {
    const RECT before = clientPlace(dialog, order[i - 1]);
    const RECT after = clientPlace(dialog, order[i]);
    EXPECT_TRUE(after.top > before.top || (after.top == before.top && after.left > before.left))
        << order[i - 1] << " then " << order[i];
  }
  // And by the key, through the dialog's own keyboard handling.
  pressKey(dialog, VK_TAB, [] { return GetDlgCtrlID(GetFocus()) != IDOK; });
  EXPECT_EQ(GetDlgCtrlID(GetFocus()), IDC_RESULTS);
  // The focus mark and the underlined letters show from the start.
  EXPECT_EQ(SendMessageW(dialog, WM_QUERYUISTATE, 0, 0) & (UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
}

// Alt and the underlined letter of a label or button reach its control: a
// label's the control after it, a button's its click. Each letter is used once.
TEST_F(WinDialogTest, MnemonicsReachEveryControl) {
  HWND dialog = openOn(u"", u"");  // no folders: Convert starts nothing
  struct Case {
    int labelled;  // the label or button with the mnemonic
    char letter;
    int reached;  // the control that gets the focus; 0: a button is clicked
  };
  const Case cases[] = {
      {IDC_SOURCE_LABEL, 'S', IDC_SOURCE},
      {IDC_DESTINATION_LABEL, 'D', IDC_DESTINATION},
      {IDC_ZONE_LABEL, 'Z', IDC_ZONE},
      {IDC_HOURS_PER_FILE_LABEL, 'H', IDC_HOURS_PER_FILE},
      {IDC_FACILITY_LABEL, 'F', IDC_FACILITY},
      {IDC_RESULTS_LABEL, 'R', IDC_RESULTS},
      {IDC_BROWSE_SOURCE, 'B', 0},
      {IDC_BROWSE_DESTINATION, 'W', 0},
      {IDOK, 'C', -1},  // disabled: no click
  };
  std::string letters;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letter);
    const std::string label = text(dialog, c.labelled);
    const std::size_t amp = label.find('&');
    ASSERT_NE(amp, std::string::npos) << label;
    EXPECT_EQ(std::toupper(static_cast<unsigned char>(label[amp + 1])), c.letter);
    letters += c.letter;
    if (c.reached < 0) continue;
    const std::size_t pickedBefore = picked_.size();
    SetForegroundWindow(dialog);
    INPUT keys[4] = {};
    for (INPUT& k : keys) k.type = INPUT_KEYBOARD;
    keys[0].ki.wVk = VK_MENU;
    keys[1].ki.wVk = static_cast<WORD>(c.letter);
    keys[2].ki.wVk = static_cast<WORD>(c.letter);
    keys[2].ki.dwFlags = KEYEVENTF_KEYUP;
    keys[3].ki.wVk = VK_MENU;
    keys[3].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(4, keys, sizeof(INPUT));
    const auto done = [&] {
      return c.reached == 0 ? picked_.size() > pickedBefore
                            : GetDlgCtrlID(GetFocus()) == c.reached ||
                                  GetParent(GetFocus()) == GetDlgItem(dialog, c.reached);
    };
    EXPECT_TRUE(pumpUntil(dialog, done, std::chrono::seconds(10)));
  }
  std::string sorted = letters;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << letters;
}

TEST_F(WinDialogTest, ListsHoldTheirEntriesAndValues) {
  HWND dialog = open();
  const auto entries = [&](int id) {
    std::vector<std::pair<std::string, LRESULT>> result;
    const LRESULT count = SendDlgItemMessageW(dialog, id, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      wchar_t entry[128] = {};
      SendDlgItemMessageW(dialog, id, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry));
      result.emplace_back(narrow(fromWide(entry)),
                          SendDlgItemMessageW(dialog, id, CB_GETITEMDATA, i, 0));
    }
    return result;
  };
  const std::vector<std::pair<std::string, LRESULT>> hours = {
      {"24", 24}, {"12", 12}, {"8", 8}, {"6", 6}, {"4", 4}, {"3", 3}, {"2", 2}, {"1", 1}};
  EXPECT_EQ(entries(IDC_HOURS_PER_FILE), hours);
  EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_HOURS_PER_FILE, CB_GETCURSEL, 0, 0), 0);

  const auto facilities = entries(IDC_FACILITY);
  ASSERT_EQ(facilities.size(), 24u);
  EXPECT_EQ(facilities.front(), std::make_pair(std::string("(0) kernel"), LRESULT{0}));
  EXPECT_EQ(facilities[16], std::make_pair(std::string("(16) local0"), LRESULT{16}));
  EXPECT_EQ(facilities.back(), std::make_pair(std::string("(23) local7"), LRESULT{23}));
  EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_FACILITY, CB_GETCURSEL, 0, 0), 16);

  // The facility box shows its longest entry whole.
  HWND facility = GetDlgItem(dialog, IDC_FACILITY);
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetComboBoxInfo(facility, &info));
  HDC dc = GetDC(facility);
  const HGDIOBJ previous =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(facility, WM_GETFONT, 0, 0)));
  SIZE longest{};
  GetTextExtentPoint32W(dc, L"(7) network news subsystem", 26, &longest);
  SelectObject(dc, previous);
  ReleaseDC(facility, dc);
  EXPECT_GE(info.rcItem.right - info.rcItem.left, longest.cx);

  // Every name of the zone database to choose from (its links too), in
  // alphabetical order.
  const std::vector<std::u16string> names = migrel::zoneNameList();
  const auto zones = entries(IDC_ZONE);
  ASSERT_EQ(zones.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(zones[i].first, narrow(names[i]));
  for (const char* name : {"Europe/Amsterdam", "Europe/Oslo", "Atlantic/Reykjavik"}) {
    EXPECT_NE(SendDlgItemMessageW(dialog, IDC_ZONE, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                  reinterpret_cast<LPARAM>(wide(migrel::fromUtf8(name)))),
              CB_ERR)
        << name;
  }
}

// Typing into the zone box completes the name from the list in any case;
// deleting completes nothing.
TEST_F(WinDialogTest, ZoneBoxCompletesWhatIsTyped) {
  HWND dialog = open();
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetComboBoxInfo(GetDlgItem(dialog, IDC_ZONE), &info));
  const auto selection = [&] {
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(info.hwndItem, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    return std::make_pair(start, end);
  };
  typeZone(dialog, u"europe/berl");
  EXPECT_EQ(text(dialog, IDC_ZONE), "Europe/Berlin");
  EXPECT_EQ(selection(), std::make_pair(DWORD{11}, DWORD{13}));  // the part not typed
  EXPECT_TRUE(enabled(dialog, IDOK));
  // Backspace takes the completed part away and completes nothing.
  SendMessageW(info.hwndItem, WM_CHAR, VK_BACK, 1);
  EXPECT_EQ(text(dialog, IDC_ZONE), "Europe/Berl");
  EXPECT_FALSE(enabled(dialog, IDOK));
  // A name no entry begins with stays as typed.
  typeZone(dialog, u"Mars/Olympus_Mons");
  EXPECT_EQ(text(dialog, IDC_ZONE), "Mars/Olympus_Mons");
  EXPECT_FALSE(enabled(dialog, IDOK));
  // Typed whole in another case: the zone is found.
  typeZone(dialog, u"asia/tokyo");
  EXPECT_EQ(text(dialog, IDC_ZONE), "Asia/Tokyo");
  EXPECT_TRUE(enabled(dialog, IDOK));
}

TEST_F(WinDialogTest, ConvertIsEnabledExactlyWhenTheInputsAreUsable) {
  HWND dialog = open();
  const auto entryOf = [dialog](const std::u16string& name) {
    return static_cast<int>(SendDlgItemMessageW(dialog, IDC_ZONE, CB_FINDSTRINGEXACT,
                                                static_cast<WPARAM>(-1),
                                                reinterpret_cast<LPARAM>(wide(name))));
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    bool convert;
    std::string hint;
  };
  const std::string notAZone = "Not a zone of the time-zone database: choose one from the list.";
  const Step steps[] = {
      {"destination emptied", [&] { type(dialog, IDC_DESTINATION, u""); }, false, ""},
      {"one character typed", [&] { type(dialog, IDC_DESTINATION, u"d"); }, true, ""},
      {"source emptied", [&] { type(dialog, IDC_SOURCE, u""); }, false, ""},
      {"source typed", [&] { type(dialog, IDC_SOURCE, u"C:\\s"); }, true, ""},
      {"zone misspelt", [&] { typeZone(dialog, u"Europe/Berln"); }, false, notAZone},
      {"zone typed whole", [&] { typeZone(dialog, u"Europe/Paris"); }, true, ""},
      {"zone emptied", [&] { typeZone(dialog, u""); }, false, notAZone},
      {"zone chosen from the list", [&] { choose(dialog, IDC_ZONE, entryOf(u"Asia/Tokyo")); }, true,
       ""},
      // The database the program carries holds every name as a zone of its
      // own (Europe/Oslo with its own rules, as on Linux): no note.
      {"a zone that other builds list as a link",
       [&] { choose(dialog, IDC_ZONE, entryOf(u"Europe/Oslo")); }, true, ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    pumpUntil(
        dialog, [] { return false; }, std::chrono::milliseconds(30));
    EXPECT_EQ(enabled(dialog, IDOK), s.convert);
    EXPECT_EQ(IsWindowVisible(GetDlgItem(dialog, IDC_ZONE_HINT)) != FALSE, !s.hint.empty());
    if (!s.hint.empty()) {
      EXPECT_EQ(text(dialog, IDC_ZONE_HINT), s.hint);
    }
  }
}

TEST_F(WinDialogTest, BrowseButtonsAskForAFolderStartingAtTheOneTyped) {
  HWND dialog = openOn(dir_ / "from", u"");
  EXPECT_FALSE(enabled(dialog, IDOK));
  pickerAnswer_ = (dir_ / "chosen").u16string();
  click(dialog, IDC_BROWSE_DESTINATION);
  ASSERT_EQ(picked_.size(), 1u);
  EXPECT_EQ(picked_[0].first, dialog);
  EXPECT_EQ(picked_[0].second, u"");
  EXPECT_EQ(itemText(dialog, IDC_DESTINATION), *pickerAnswer_);
  EXPECT_TRUE(enabled(dialog, IDOK));

  pickerAnswer_.reset();  // canceled: the text stays
  click(dialog, IDC_BROWSE_SOURCE);
  ASSERT_EQ(picked_.size(), 2u);
  EXPECT_EQ(picked_[1].second, (dir_ / "from").u16string());
  EXPECT_EQ(itemText(dialog, IDC_SOURCE), (dir_ / "from").u16string());
}

TEST_F(WinDialogTest, ConvertsToFinishedWithTheCheckAndTheSummary) {
  struct Case {
    const char* name;
    int hoursEntry;  // index in the hours list
    std::vector<std::string> files;
  };
  // 3,000 messages a millisecond apart from 01:00 in Europe/Berlin: one data
  // file, named after the first hour of its period.
  const Case cases[] = {
      {"24 hours per file", 0, {"2024-03-30-00.zrd"}},
      {"1 hour per file", 7, {"2024-03-30-01.zrd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path destination = dir_ / c.name;
    HWND dialog = openOn(small(), destination);
    choose(dialog, IDC_HOURS_PER_FILE, c.hoursEntry);
    choose(dialog, IDC_FACILITY, 3);
    convertToEnd(dialog);

    // Finished, and ready for another conversion.
    EXPECT_EQ(window_->state(), DialogState::Finished);
    EXPECT_EQ(text(dialog, IDOK), "&Convert");
    EXPECT_TRUE(enabled(dialog, IDOK));
    for (int input : {IDC_SOURCE, IDC_BROWSE_SOURCE, IDC_DESTINATION, IDC_BROWSE_DESTINATION,
                      IDC_ZONE, IDC_HOURS_PER_FILE, IDC_FACILITY}) {
      EXPECT_TRUE(enabled(dialog, input)) << input;
    }
    // The destination is free once the run has ended, the dialog still open.
    EXPECT_FALSE(fs::exists(destination / ".migrel.lock"));
    const std::vector<std::string> lines = linesOf(text(dialog, IDC_RESULTS));
    const auto finished = std::find(lines.begin(), lines.end(), "Finished.");
    ASSERT_NE(finished, lines.end()) << text(dialog, IDC_RESULTS);
    EXPECT_EQ(*(finished - 1), "3,000 syslog messages have been converted.");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), *(finished - 1)), 1);
    // The summary's values stay in one column in the box's fixed-pitch
    // font: no line is wider than the box, and a broken one goes on at its
    // value's column.
    HWND results = GetDlgItem(dialog, IDC_RESULTS);
    HDC dc = GetDC(results);
    const HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(results, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    RECT box{};
    SendMessageW(results, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&box));
    const auto summary = std::find(lines.begin(), lines.end(), "Summary");
    ASSERT_NE(summary, lines.end());
    for (auto line = summary + 1; line != lines.end(); ++line) {
      SIZE extent{};
      const std::u16string wideLine = migrel::fromUtf8(*line);
      GetTextExtentPoint32W(dc, wide(wideLine), static_cast<int>(wideLine.size()), &extent);
      EXPECT_LE(extent.cx, box.right - box.left) << *line;
      EXPECT_TRUE((*line)[2] != ' ' || line->find_first_not_of(' ') == 27) << *line;
    }
    SelectObject(dc, previous);
    ReleaseDC(results, dc);
    EXPECT_FALSE(metrics.tmPitchAndFamily & TMPF_FIXED_PITCH);  // (set means variable pitch)
    const auto check = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("Check:") != std::string::npos;
    });
    ASSERT_NE(check, lines.end());
    EXPECT_NE(check->find("passed: 3,000 messages"), std::string::npos) << *check;
    EXPECT_NE(text(dialog, IDC_PROGRESS_TEXT).find("3,000 converted, 0 not converted"),
              std::string::npos)
        << text(dialog, IDC_PROGRESS_TEXT);
    EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_PROGRESS, PBM_GETPOS, 0, 0), 1000);
    EXPECT_TRUE(boxes_.questions.empty());
    EXPECT_TRUE(boxes_.errors.empty());

    std::vector<std::string> files;
    std::string hpf;
    for (const auto& entry : fs::recursive_directory_iterator(destination)) {
      if (entry.path().extension() == ".zrd") files.push_back(entry.path().filename().string());
      if (entry.path().filename() == "hpf") std::getline(std::ifstream(entry.path()), hpf);
    }
    EXPECT_EQ(files, c.files);
    EXPECT_EQ(hpf, c.hoursEntry == 0 ? "24" : "1");
  }
}

TEST_F(WinDialogTest, ForeignEntriesAreDeletedOnlyWhenTheQuestionIsAccepted) {
  for (const bool accept : {false, true}) {
    SCOPED_TRACE(accept ? "accepted" : "declined");
    const fs::path destination = dir_ / (accept ? "accepted" : "declined");
    fs::create_directories(destination);
    std::ofstream(destination / "notes.txt") << "17 bytes of notes";
    HWND dialog = openOn(small(), destination);
    boxes_ = RecordingBoxes();
    boxes_.answer = accept;
    convertToEnd(dialog);

    ASSERT_EQ(boxes_.questions.size(), 1u);
    EXPECT_EQ(boxes_.questions[0].owner, dialog);
    EXPECT_EQ(boxes_.questions[0].caption, "Destination Storage Folder");
    EXPECT_NE(boxes_.questions[0].text.find("notes.txt"), std::string::npos);
    EXPECT_NE(boxes_.questions[0].text.find("\n\nDelete this entry and convert?"),
              std::string::npos);
    EXPECT_TRUE(boxes_.questions[0].cancelIsDefault);
    EXPECT_EQ(boxes_.questions[0].okText, "&Delete");
    EXPECT_EQ(fs::exists(destination / "notes.txt"), !accept);
    EXPECT_EQ(window_->state(), accept ? DialogState::Finished : DialogState::Ready);
    EXPECT_EQ(text(dialog, IDOK), "&Convert");
    EXPECT_TRUE(enabled(dialog, IDOK));
    EXPECT_TRUE(enabled(dialog, IDC_SOURCE));
    if (!accept) {
      // Declined: the results say so, and the bar is neither busy nor filled.
      EXPECT_EQ(linesOf(text(dialog, IDC_RESULTS)).front(), "The conversion did not start.");
      HWND bar = GetDlgItem(dialog, IDC_PROGRESS);
      EXPECT_FALSE(GetWindowLongPtrW(bar, GWL_STYLE) & PBS_MARQUEE);
      EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 0);
      EXPECT_EQ(text(dialog, IDC_PROGRESS_TEXT), "");
    }
  }
}

TEST_F(WinDialogTest, CloseRequestsDuringARunCancelFirstThenClose) {
  struct Case {
    const char* name;
    std::function<void(HWND)> request;
  };
  const Case cases[] = {
      {"close box", [](HWND dialog) { SendMessageW(dialog, WM_CLOSE, 0, 0); }},
      {"Escape",
       [this](HWND dialog) {
         const DialogState before = window_->state();
         pressKey(dialog, VK_ESCAPE,
                  [&] { return !IsWindow(dialog) || window_->state() != before; });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND dialog = openOn(large(), dir_ / c.name);
    click(dialog, IDOK);
    ASSERT_TRUE(pumpUntil(dialog, [&] { return window_->state() == DialogState::Running; }));

    c.request(dialog);
    EXPECT_TRUE(IsWindow(dialog));
    EXPECT_EQ(window_->state(), DialogState::Canceling);
    EXPECT_EQ(text(dialog, IDOK), "Canceled");
    EXPECT_FALSE(enabled(dialog, IDOK));
    EXPECT_EQ(text(dialog, IDC_PROGRESS_TEXT).rfind("Canceling: ", 0), 0u)
        << text(dialog, IDC_PROGRESS_TEXT);

    // The second closes the window once the worker has ended; the window
    // answers meanwhile.
    c.request(dialog);
    ASSERT_TRUE(pumpUntil(dialog, [&] { return !IsWindow(dialog); }));
    EXPECT_EQ(window_->window(), nullptr);
    EXPECT_EQ(window_->state(), DialogState::Canceled);
    EXPECT_LT(window_->job().tally().messagesRead.load(), kLargeMessages);
    EXPECT_TRUE(boxes_.errors.empty());
    // Before it closed, the dialog said the destination is incomplete.
    ASSERT_EQ(boxes_.notices.size(), 1u);
    EXPECT_EQ(boxes_.notices[0].owner, dialog);
    EXPECT_EQ(boxes_.notices[0].caption, "Destination Storage Incomplete");
    EXPECT_EQ(
        boxes_.notices[0].text.rfind("The destination storage is incomplete: it holds " +
                                         migrel::withThousands(window_->job().tally().converted()) +
                                         " of the 150,000 messages of the source storage.",
                                     0),
        0u)
        << boxes_.notices[0].text;
    boxes_ = RecordingBoxes();
  }
}

TEST_F(WinDialogTest, EscapeAndTheCloseBoxCloseAtOnceWhenNothingRuns) {
  for (const bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "close box");
    HWND dialog = open();
    if (escape) {
      pressKey(dialog, VK_ESCAPE, [&] { return !IsWindow(dialog); });
    } else {
      SendMessageW(dialog, WM_CLOSE, 0, 0);
    }
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(window_->window(), nullptr);
  }
}

TEST_F(WinDialogTest, AboutBoxFromTheSystemMenuAndF1) {
  HWND dialog = open();
  HMENU menu = GetSystemMenu(dialog, FALSE);
  const int count = GetMenuItemCount(menu);
  ASSERT_GE(count, 2);
  wchar_t entry[64] = {};
  GetMenuStringW(menu, count - 1, entry, 64, MF_BYPOSITION);
  EXPECT_EQ(narrow(fromWide(entry)), "&About Migrel...");
  EXPECT_EQ(GetMenuItemID(menu, count - 1), static_cast<UINT>(IDM_ABOUT));
  MENUITEMINFOW separator{};
  separator.cbSize = sizeof separator;
  separator.fMask = MIIM_FTYPE;
  GetMenuItemInfoW(menu, count - 2, TRUE, &separator);
  EXPECT_TRUE(separator.fType & MFT_SEPARATOR);

  struct Case {
    const char* name;
    UINT message;
    WPARAM wParam;
  };
  const Case cases[] = {{"system menu", WM_SYSCOMMAND, IDM_ABOUT}, {"F1", 0, VK_F1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The box is modal: it is read and answered from a timer of its loop.
    static std::vector<std::string> seen;
    seen.clear();
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR id, DWORD) {
      HWND about = findThreadWindow(u"About Migrel");
      if (about == nullptr) return;
      KillTimer(nullptr, id);
      seen.push_back(narrow(itemText(about, IDC_VERSION)));
      const std::string details = narrow(itemText(about, IDC_ABOUT_DETAILS));
      const std::size_t documentation = details.find("\nDocumentation: ");
      const std::size_t licences = details.find("\nLicences: ");
      seen.push_back(details.rfind("Built on ", 0) == 0 && documentation != std::string::npos &&
                             details.find("README.md", documentation) < licences &&
                             details.find("licenses", licences) != std::string::npos
                         ? "details"
                         : details);
      seen.push_back(narrow(itemText(about, IDOK)));
      seen.push_back(GetWindow(about, GW_OWNER) != nullptr ? "owned" : "not owned");
      SendMessageW(about, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    if (c.message == WM_SYSCOMMAND) {
      PostMessageW(dialog, WM_SYSCOMMAND, c.wParam, 0);
      pumpUntil(
          dialog, [] { return !seen.empty(); }, std::chrono::seconds(10));
    } else {
      SetFocus(GetDlgItem(dialog, IDOK));
      pressKey(dialog, VK_F1, [] { return !seen.empty(); });
    }
    KillTimer(nullptr, timer);
    EXPECT_EQ(seen, (std::vector<std::string>{"Migrel, Version 1.0.1", "details", "OK", "owned"}));
    EXPECT_TRUE(IsWindow(dialog));
  }
}

TEST_F(WinDialogTest, UnknownMachineZoneShowsUtcAndSaysSo) {
  migrel::WindowServices services;
  services.locateZone = []() -> const date::time_zone* {
    throw std::runtime_error("Mars/Olympus_Mons not found in timezone database");
  };
  HWND dialog = open(std::move(services));
  EXPECT_EQ(text(dialog, IDC_ZONE), "Etc/UTC");
  ASSERT_EQ(boxes_.errors.size(), 1u);
  EXPECT_EQ(boxes_.errors[0].caption, "Storage Time Zone");
  EXPECT_NE(boxes_.errors[0].text.find("Mars/Olympus_Mons"), std::string::npos);
  EXPECT_TRUE(enabled(dialog, IDOK));
}

TEST_F(WinDialogTest, ResizingKeepsTheControlsInPlace) {
  HWND dialog = open();
  RECT frame{};
  GetWindowRect(dialog, &frame);
  MINMAXINFO limits{};
  SendMessageW(dialog, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_EQ(limits.ptMinTrackSize.x, frame.right - frame.left);
  EXPECT_EQ(limits.ptMinTrackSize.y, frame.bottom - frame.top);

  const int ids[] = {IDC_SOURCE, IDC_BROWSE_SOURCE, IDC_ZONE,    IDC_HOURS_PER_FILE, IDC_FACILITY,
                     IDOK,       IDC_RESULTS,       IDC_PROGRESS};
  std::vector<RECT> before;
  for (int id : ids) before.push_back(clientPlace(dialog, id));
  constexpr LONG kWider = 284;  // the settings row shares it 124 : 44 : 116
  constexpr LONG kTaller = 100;
  SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left + kWider,
               frame.bottom - frame.top + kTaller, SWP_NOMOVE | SWP_NOZORDER);
  struct Expected {
    LONG left, right, top, bottom;  // how far each edge moved
  };
  const Expected moved[] = {
      {0, kWider, 0, 0},       {kWider, kWider, 0, 0},        {0, 124, 0, 0},
      {124, 168, 0, 0},        {168, kWider, 0, 0},           {0, kWider, 0, 0},
      {0, kWider, 0, kTaller}, {0, kWider, kTaller, kTaller},
  };
  for (std::size_t i = 0; i < std::size(ids); ++i) {
    SCOPED_TRACE(ids[i]);
    const RECT after = clientPlace(dialog, ids[i]);
    EXPECT_EQ(after.left - before[i].left, moved[i].left);
    EXPECT_EQ(after.right - before[i].right, moved[i].right);
    EXPECT_EQ(after.top - before[i].top, moved[i].top);
    EXPECT_EQ(after.bottom - before[i].bottom, moved[i].bottom);
  }
  // Minimized and restored, the controls are where they were.
  std::vector<RECT> large;
  for (int id : ids) large.push_back(clientPlace(dialog, id));
  ShowWindow(dialog, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(dialog));
  ShowWindow(dialog, SW_RESTORE);
  for (std::size_t i = 0; i < std::size(ids); ++i) {
    SCOPED_TRACE(ids[i]);
    const RECT after = clientPlace(dialog, ids[i]);
    EXPECT_EQ(after.left, large[i].left);
    EXPECT_EQ(after.right, large[i].right);
    EXPECT_EQ(after.top, large[i].top);
    EXPECT_EQ(after.bottom, large[i].bottom);
  }
  // Made smaller than its first size, as a window manager's resize is
  // passed on, it keeps that size.
  SetWindowPos(dialog, nullptr, 0, 0, 100, 80, SWP_NOMOVE | SWP_NOZORDER);
  RECT small{};
  GetWindowRect(dialog, &small);
  EXPECT_EQ(small.right - small.left, frame.right - frame.left);
  EXPECT_EQ(small.bottom - small.top, frame.bottom - frame.top);
}

// After a resize in one step -- a maximize, a window manager's resize --
// the window shows what it shows once every control is painted anew: no
// control left blank or drawn over, nothing left where a control was.
TEST_F(WinDialogTest, OneStepResizePaintsEveryMovedControl) {
  HWND dialog = openOn(dir_ / "from", dir_ / "to");
  const auto settle = [dialog] {
    pumpUntil(
        dialog, [] { return false; }, std::chrono::milliseconds(300));
  };
  const auto picture = [dialog] {
    SIZE size{};
    std::vector<std::uint32_t> pixels = migrel::windowPixels(dialog, size);
    EXPECT_FALSE(pixels.empty());
    return pixels;
  };
  struct Case {
    const char* name;
    std::function<void()> resize;
  };
  RECT frame{};
  GetWindowRect(dialog, &frame);
  const Case cases[] = {
      {"maximized", [dialog] { ShowWindow(dialog, SW_MAXIMIZE); }},
      {"restored", [dialog] { ShowWindow(dialog, SW_RESTORE); }},
      {"resized by a window manager",
       [dialog, frame] {
         SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left + 333,
                      frame.bottom - frame.top + 111, SWP_NOMOVE | SWP_NOZORDER);
       }},
  };
  SetForegroundWindow(dialog);
  settle();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.resize();
    settle();
    const std::vector<std::uint32_t> asShown = picture();
    RedrawWindow(dialog, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    settle();
    const std::vector<std::uint32_t> repainted = picture();
    ASSERT_EQ(asShown.size(), repainted.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < asShown.size(); ++i) differing += asShown[i] != repainted[i];
    EXPECT_EQ(differing, 0u);
  }
}

}  // namespace

namespace {

// The system's boxes as the dialog shows them: each read and answered from
// a timer of its own loop.
struct ShownBox {
  HWND owner = nullptr;
  std::string caption;
  std::string text;
  LRESULT defaultButton = 0;
  std::string okText;     // the first button's label (OK, or Yes relabelled)
  std::string otherText;  // the second way on's (No relabelled), if any
  POINT centre{};
};

HWND boxDialog = nullptr;      // the dialog the boxes are shown for
ShownBox* shownBox = nullptr;  // what the timer below fills in
int boxAnswer = IDOK;          // the button it presses

void CALLBACK readAndAnswerBox(HWND, UINT, UINT_PTR id, DWORD) {
  HWND box = findOtherWindow(boxDialog);
  if (box == nullptr) return;
  KillTimer(nullptr, id);
  RECT place{};
  GetWindowRect(box, &place);
  shownBox->owner = GetWindow(box, GW_OWNER);
  shownBox->caption = narrow(windowText(box));
  shownBox->text = narrow(itemText(box, 0xFFFF));  // a message box's text
  const bool three = GetDlgItem(box, IDYES) != nullptr;
  shownBox->okText = narrow(itemText(box, three ? IDYES : IDOK));
  if (three) shownBox->otherText = narrow(itemText(box, IDNO));
  for (const int button : {IDOK, IDYES, IDNO, IDCANCEL}) {
    const LONG_PTR style = GetWindowLongPtrW(GetDlgItem(box, button), GWL_STYLE);
    if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) shownBox->defaultButton = button;
  }
  shownBox->centre = {(place.left + place.right) / 2, (place.top + place.bottom) / 2};
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(boxAnswer, BN_CLICKED), 0);
}

TEST_F(WinDialogTest, BoxesAreOwnedByTheDialogAndCentredOverIt) {
  HWND dialog = open();
  boxDialog = dialog;
  // Away from the screen's centre, where the system would put a box.
  SetWindowPos(dialog, nullptr, 20, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  RECT place{};
  GetWindowRect(dialog, &place);
  const POINT centre{(place.left + place.right) / 2, (place.top + place.bottom) / 2};

  struct Case {
    const char* name;
    bool question;
    bool cancelIsDefault;
    std::u16string okText;
    std::u16string otherText;
    int press;
    LRESULT defaultButton;
    migrel::QuestionAnswer answer;
    const char* okShown;
  };
  using migrel::QuestionAnswer;
  const Case cases[] = {
      {"question, OK the default, OK pressed", true, false, u"", u"", IDOK, IDOK,
       QuestionAnswer::GoOn, "OK"},
      {"question, Cancel the default, Cancel pressed", true, true, u"", u"", IDCANCEL, IDCANCEL,
       QuestionAnswer::Cancel, "OK"},
      {"question, Cancel the default, Delete pressed", true, true, u"&Delete", u"", IDOK, IDCANCEL,
       QuestionAnswer::GoOn, "&Delete"},
      {"three buttons, Continue the default and pressed", true, false, u"&Continue", u"&Start over",
       IDYES, IDYES, QuestionAnswer::GoOn, "&Continue"},
      {"three buttons, Start over pressed", true, false, u"&Continue", u"&Start over", IDNO, IDYES,
       QuestionAnswer::Other, "&Continue"},
      {"three buttons, Cancel pressed", true, false, u"&Continue", u"&Start over", IDCANCEL, IDYES,
       QuestionAnswer::Cancel, "&Continue"},
      {"error", false, false, u"", u"", IDOK, IDOK, QuestionAnswer::Cancel, "OK"},
  };
  migrel::CentredMessageBoxes boxes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShownBox shown;
    shownBox = &shown;
    boxAnswer = c.press;
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, readAndAnswerBox);
    QuestionAnswer answer = QuestionAnswer::Cancel;
    if (c.question) {
      answer = boxes.ask(dialog, u"Delete everything?", u"Destination Storage Folder",
                         c.cancelIsDefault, c.okText, c.otherText);
    } else {
      boxes.error(dialog, u"The source is gone.", u"Source Storage Folder");
    }
    KillTimer(nullptr, timer);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(shown.owner, dialog);
    EXPECT_EQ(shown.caption, c.question ? "Destination Storage Folder" : "Source Storage Folder");
    EXPECT_EQ(shown.text, c.question ? "Delete everything?" : "The source is gone.");
    EXPECT_EQ(shown.defaultButton, c.defaultButton);
    EXPECT_EQ(shown.okText, c.okShown);
    EXPECT_EQ(shown.otherText, migrel::toUtf8(c.otherText));
    EXPECT_NEAR(shown.centre.x, centre.x, 1);
    EXPECT_NEAR(shown.centre.y, centre.y, 1);
  }
  shownBox = nullptr;
}

}  // namespace

namespace {

TEST(WinDialogModal, RunsUntilClosed) {
  // The program's own way: a modal dialog whose loop is the system's. A
  // timer of that loop checks the window and asks it to close.
  static bool seenOpen = false;
  seenOpen = false;
  migrel::WindowServices services;
  services.dataFolder.clear();
  services.locateZone = [] { return migrel::findTimeZone("Europe/Berlin"); };
  MigrelWindow window(std::move(services));
  const UINT_PTR timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR id, DWORD) {
    HWND dialog = findThreadWindow(u"Migrel for Tarvelle (5.x -> 6.2)");
    if (dialog == nullptr) return;
    KillTimer(nullptr, id);
    seenOpen = text(dialog, IDOK) == "&Convert" && !enabled(dialog, IDOK);  // no folders
    SendMessageW(dialog, WM_CLOSE, 0, 0);
  });
  window.runModal();
  KillTimer(nullptr, timer);
  EXPECT_TRUE(seenOpen);
  EXPECT_EQ(window.window(), nullptr);
  EXPECT_EQ(window.state(), DialogState::Ready);
}

}  // namespace

namespace {

// The system's folder picker, opened modal to the dialog and canceled
// from a timer of its loop: nothing chosen. (Which folder it opens at is
// not asked: Wine's picker does not tell it without a choice.)
TEST_F(WinDialogTest, FolderPickerOpensOverTheDialogAndCancelChoosesNothing) {
  const migrel::DialogSession session;  // COM for the shell's picker
  HWND dialog = open();
  static HWND pickerDialog = nullptr;
  static HWND pickerOwner = nullptr;
  pickerDialog = dialog;
  pickerOwner = nullptr;
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
    HWND picker = findOtherWindow(pickerDialog);
    if (picker == nullptr) return;
    KillTimer(nullptr, id);
    pickerOwner = GetWindow(picker, GW_OWNER);
    PostMessageW(picker, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  });
  const std::optional<std::u16string> chosen =
      migrel::pickFolder(dialog, (dir_ / "typed" / "not there").u16string());
  KillTimer(nullptr, timer);
  EXPECT_FALSE(chosen.has_value());
  EXPECT_EQ(pickerOwner, dialog);
}

}  // namespace
