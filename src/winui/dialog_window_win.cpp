#include <windows.h>

#include "winui/dialog_window.h"
// After windows.h, which they need.
#include <commctrl.h>
#include <objbase.h>

#include <atomic>
#include <map>
#include <string>
#include <utility>

#include "winui/windows_control_layout.h"
#include "winui/windows_window_picture.h"

namespace migrel {
namespace {

// Posted by wake(); ticks on the window's thread.
constexpr UINT kWakeMessage = WM_APP + 1;
// Posted after a list's choice: an editable list's text follows its choice
// only after the notification.
constexpr UINT kChosenMessage = WM_APP + 2;
// Starting a timer again under the same number replaces the running one, so setRefreshing(true,
// ...) can change the interval without a stop in between.
constexpr UINT_PTR kRefreshTimer = 1;
// The time between two steps of the marquee's movement.
constexpr UINT kMarqueeMs = 30;

const wchar_t* wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

HINSTANCE program() {
  return GetModuleHandleW(nullptr);
}

INT_PTR CALLBACK aboutProcedure(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const auto& resources = *reinterpret_cast<const DialogResources*>(lParam);
    if (resources.aboutDetailsId != 0) {
      SetDlgItemTextW(box, resources.aboutDetailsId, wide(resources.aboutDetails));
    }
    return TRUE;  // the focus goes to OK
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(box, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

// The entry at the bottom of the system menu, after a separator.
void addMenuEntry(HWND dialog, int stringId, int command) {
  HMENU menu = GetSystemMenu(dialog, FALSE);
  const wchar_t* text = nullptr;
  // With a buffer size of 0, LoadStringW stores a pointer to the resource's own characters instead
  // of copying them. They need not end in a null, so the text is copied by its length before
  // AppendMenuW, which expects a terminated string.
  const int length = LoadStringW(program(), stringId, reinterpret_cast<wchar_t*>(&text), 0);
  if (menu == nullptr || length <= 0) return;
  const std::wstring entry(text, static_cast<std::size_t>(length));
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(command), entry.c_str());
}

void setIcons(HWND dialog, int iconId) {
  for (const auto& [kind, metric] : {std::pair{ICON_BIG, SM_CXICON}, {ICON_SMALL, SM_CXSMICON}}) {
    const int size = GetSystemMetrics(metric);
    // LR_SHARED leaves the icon's lifetime to the system, so nothing here destroys it.
    HANDLE icon =
        LoadImageW(program(), MAKEINTRESOURCEW(iconId), IMAGE_ICON, size, size, LR_SHARED);
    SendMessageW(dialog, WM_SETICON, kind, reinterpret_cast<LPARAM>(icon));
  }
}

}  // namespace

struct DialogWindow::Impl {
  DialogResources resources;
  DialogEvents events;
  // Written on the window's thread, read by wake() on any thread.
  std::atomic<HWND> window{nullptr};
  bool modal = false;
  bool busy = false;  // the progress bar shows the marquee
  ControlLayout layout;
  // The editable lists that complete what is typed, with the length of the
  // text typed into each so far (a completion's selected part not counted).
  std::map<int, std::size_t> typedLengths;
  bool completing = false;    // the text is being replaced by a completion
  HFONT fixedFont = nullptr;  // owned; made by useFixedPitchFont

  HWND item(int id) const { return GetDlgItem(window.load(), id); }
  static INT_PTR CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR handle(UINT message, WPARAM wParam, LPARAM lParam);
  void onCommand(int id, int code);
  void complete(int id);
  void showAbout() {
    DialogBoxParamW(program(), MAKEINTRESOURCEW(resources.aboutTemplate), window.load(),
                    aboutProcedure, reinterpret_cast<LPARAM>(&resources));
  }
};

INT_PTR CALLBACK DialogWindow::Impl::procedure(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
  // Messages that come before WM_INITDIALOG find no pointer and get FALSE, the default handling.
  // The handle is stored before handle() runs, because the opened event may already reach controls
  // through item().
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    reinterpret_cast<Impl*>(lParam)->window.store(window);
  }
  auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrW(window, DWLP_USER));
  return self != nullptr ? self->handle(message, wParam, lParam) : FALSE;
}

INT_PTR DialogWindow::Impl::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      addMenuEntry(window.load(), resources.aboutMenuString, resources.aboutCommand);
      setIcons(window.load(), resources.icon);
      if (events.opened) events.opened();
      layout.capture(window.load(), resources.anchors);
      // The focus mark and the mnemonics' underlines show from the start,
      // not only once the keyboard was used: a user sees where the next
      // key goes and which letter reaches which control.
      SendMessageW(window.load(), WM_CHANGEUISTATE,
                   MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
      if (HWND first = resources.firstFocus != 0 ? item(resources.firstFocus) : nullptr) {
        SendMessageW(window.load(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(first), TRUE);
        return FALSE;  // the focus is set
      }
      return TRUE;  // the system gives the focus to the first control
    case WM_COMMAND:
      onCommand(LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_TIMER:
      if (wParam != kRefreshTimer) return FALSE;
      if (events.tick) events.tick();
      return TRUE;
    case kWakeMessage:
      if (events.tick) events.tick();
      return TRUE;
    case kChosenMessage:
      if (events.control) events.control(static_cast<int>(wParam), ControlEvent::Edited);
      return TRUE;
    case WM_CLOSE:
      if (events.closeRequested) events.closeRequested();
      return TRUE;
    case WM_SYSCOMMAND:
      if (static_cast<int>(wParam & 0xFFF0) != resources.aboutCommand) return FALSE;
      showAbout();
      return TRUE;
    case WM_HELP:
      showAbout();
      return TRUE;
    case WM_SIZE:
      // A minimized window has no client area to lay out: the controls keep
      // their places until it is restored.
      if (wParam != SIZE_MINIMIZED) layout.apply();
      return TRUE;
    case WM_GETMINMAXINFO:
      // Asked by the system's own sizing and by every change of the
      // window's size (a window manager's too, which Wine passes on as
      // one): the window never gets smaller than its first size.
      if (layout.minimumSize().cx > 0) {
        const SIZE minimum = layout.minimumSize();
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {minimum.cx, minimum.cy};
      }
      return TRUE;
    case WM_DPICHANGED: {
      // The system scales the controls and the font of a dialog made from a
      // template; the layout follows, and the window takes the place the
      // system suggests.
      layout.followDpi(HIWORD(wParam));
      const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window.load(), nullptr, suggested.left, suggested.top,
                   suggested.right - suggested.left, suggested.bottom - suggested.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return TRUE;
    }
    case WM_DESTROY:
      window.store(nullptr);
      return FALSE;
    case WM_NCDESTROY:
      if (fixedFont != nullptr) DeleteObject(fixedFont);  // its controls are gone
      fixedFont = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}

void DialogWindow::Impl::onCommand(int id, int code) {
  if (id == IDCANCEL) {  // Escape: a close request like any other
    if (events.closeRequested) events.closeRequested();
    return;
  }
  if (!events.control) return;
  switch (code) {
    case BN_CLICKED:
      events.control(id, ControlEvent::Clicked);
      break;
    case CBN_EDITCHANGE:
      if (completing) return;
      if (typedLengths.count(id) != 0) complete(id);
      events.control(id, ControlEvent::Edited);
      break;
    case EN_CHANGE:
      events.control(id, ControlEvent::Edited);
      break;
    case CBN_SELCHANGE:
      PostMessageW(window.load(), kChosenMessage, static_cast<WPARAM>(id), 0);
      break;
    default:
      break;
  }
}

void DialogWindow::Impl::complete(int id) {
  HWND list = item(id);
  const int length = GetWindowTextLengthW(list);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(list, text.data(), length + 1)));
  std::size_t& typed = typedLengths[id];
  const bool lengthened = text.size() > typed;
  typed = text.size();
  DWORD selectionEnd = 0;
  SendMessageW(list, CB_GETEDITSEL, 0, reinterpret_cast<LPARAM>(&selectionEnd));
  if (!lengthened || selectionEnd != text.size()) return;  // not typed at the end
  const LRESULT found = SendMessageW(list, CB_FINDSTRING, static_cast<WPARAM>(-1),
                                     reinterpret_cast<LPARAM>(text.c_str()));
  if (found == CB_ERR) return;
  const LRESULT entryLength = SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(found), 0);
  if (entryLength == CB_ERR) return;
  std::wstring entry(static_cast<std::size_t>(entryLength) + 1, L'\0');
  SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(found),
               reinterpret_cast<LPARAM>(entry.data()));
  entry.resize(static_cast<std::size_t>(entryLength));
  if (entry == text) return;
  completing = true;
  SetWindowTextW(list, entry.c_str());
  completing = false;
  SendMessageW(list, CB_SETEDITSEL, 0, MAKELPARAM(text.size(), -1));
}

DialogWindow::DialogWindow(DialogResources resources, DialogEvents events)
    : impl_(std::make_unique<Impl>()) {
  impl_->resources = std::move(resources);
  impl_->events = std::move(events);
}

DialogWindow::~DialogWindow() {
  // A modal window belongs to the DialogBoxParamW call in runModal() and is ended through
  // EndDialog, not destroyed here. For a modeless one, DestroyWindow still sends messages to the
  // Impl, which is alive until this body has finished.
  if (HWND window = impl_->window.load(); window != nullptr && !impl_->modal) {
    DestroyWindow(window);
  }
}

void DialogWindow::runModal() {
  impl_->modal = true;
  // Blocks in the system's own message loop until EndDialog; the events are called from inside
  // this call.
  DialogBoxParamW(program(), MAKEINTRESOURCEW(impl_->resources.dialogTemplate), nullptr,
                  Impl::procedure, reinterpret_cast<LPARAM>(impl_.get()));
}

bool DialogWindow::create() {
  impl_->modal = false;
  HWND window = CreateDialogParamW(program(), MAKEINTRESOURCEW(impl_->resources.dialogTemplate),
                                   nullptr, Impl::procedure, reinterpret_cast<LPARAM>(impl_.get()));
  if (window != nullptr) ShowWindow(window, SW_SHOW);
  return window != nullptr;
}

WindowHandle DialogWindow::handle() const {
  return impl_->window.load();
}

void DialogWindow::close() {
  HWND window = impl_->window.load();
  if (window == nullptr) return;
  // The two kinds end differently. EndDialog only marks the dialog as finished, and the window
  // goes once its procedure has returned, so handle() may stay set for a moment. DestroyWindow
  // sends WM_DESTROY before it returns, so handle() is null right afterwards.
  if (impl_->modal) {
    EndDialog(window, 0);
  } else {
    DestroyWindow(window);
  }
}

void DialogWindow::setText(int id, const std::u16string& text) {
  SetWindowTextW(impl_->item(id), wide(text));
}

std::u16string DialogWindow::text(int id) const {
  HWND control = impl_->item(id);
  // The length leaves out the closing null, which GetWindowTextW writes too: for "abc" the length
  // is 3, the buffer holds 4 units and the resize cuts it back to 3.
  const int length = GetWindowTextLengthW(control);
  if (length <= 0) return {};
  std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
  const int copied = GetWindowTextW(control, reinterpret_cast<wchar_t*>(text.data()), length + 1);
  text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
  return text;
}

void DialogWindow::setEnabled(int id, bool enabled) {
  EnableWindow(impl_->item(id), enabled);
}

void DialogWindow::setVisible(int id, bool visible) {
  ShowWindow(impl_->item(id), visible ? SW_SHOWNA : SW_HIDE);
}

void DialogWindow::setFocus(int id) {
  // TRUE says that wParam is the control's handle and not a direction to step in.
  SendMessageW(impl_->window.load(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(impl_->item(id)),
               TRUE);
}

void DialogWindow::scrollToEnd(int id) {
  HWND box = impl_->item(id);
  // Scrolling down by the whole line count reaches the end from any position, as the box stops at
  // its last line.
  SendMessageW(box, EM_LINESCROLL, 0, SendMessageW(box, EM_GETLINECOUNT, 0, 0));
}

void DialogWindow::useFixedPitchFont(int id) {
  if (impl_->fixedFont == nullptr) {
    LOGFONTW font{};
    HGDIOBJ dialogFont =
        reinterpret_cast<HGDIOBJ>(SendMessageW(impl_->window.load(), WM_GETFONT, 0, 0));
    if (dialogFont == nullptr || GetObjectW(dialogFont, sizeof font, &font) == 0) return;
    font.lfWidth = 0;
    font.lfWeight = FW_NORMAL;
    font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    // Windows' own fixed-pitch face for text; where it is missing, the font
    // mapper takes another of fixed pitch.
    lstrcpynW(font.lfFaceName, L"Consolas", LF_FACESIZE);
    impl_->fixedFont = CreateFontIndirectW(&font);
  }
  if (impl_->fixedFont != nullptr) {
    SendMessageW(impl_->item(id), WM_SETFONT, reinterpret_cast<WPARAM>(impl_->fixedFont), TRUE);
  }
}

int DialogWindow::textColumns(int id) const {
  HWND box = impl_->item(id);
  RECT text{};
  SendMessageW(box, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&text));
  HDC dc = GetDC(box);
  if (dc == nullptr) return 0;
  const HGDIOBJ previous =
      SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(box, WM_GETFONT, 0, 0)));
  SIZE digit{};
  const bool measured = GetTextExtentPoint32W(dc, L"0", 1, &digit) != FALSE && digit.cx > 0;
  SelectObject(dc, previous);
  ReleaseDC(box, dc);
  return measured ? static_cast<int>((text.right - text.left) / digit.cx) : 0;
}

void DialogWindow::addEntry(int id, const std::u16string& text, long value) {
  HWND list = impl_->item(id);
  // A sorted list may put the entry anywhere, so the value is attached at the index the list
  // returns and not at the end.
  const LRESULT index = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(text)));
  SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(index), value);
}

void DialogWindow::choose(int id, int index) {
  SendMessageW(impl_->item(id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

std::optional<long> DialogWindow::chosenValue(int id) const {
  HWND list = impl_->item(id);
  const LRESULT index = SendMessageW(list, CB_GETCURSEL, 0, 0);
  if (index == CB_ERR) return std::nullopt;
  return static_cast<long>(SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}

void DialogWindow::completeFromList(int id) {
  impl_->typedLengths[id] = static_cast<std::size_t>(GetWindowTextLengthW(impl_->item(id)));
}

void DialogWindow::setProgress(int id, int perMille) {
  HWND bar = impl_->item(id);
  const bool busy = perMille < 0;
  if (busy != impl_->busy) {
    // The marquee runs only while the bar has its style: it is stopped
    // before the style goes, and the bar drawn again without it, so that no
    // stopped marquee stays on it.
    const LONG_PTR style = GetWindowLongPtrW(bar, GWL_STYLE);
    if (busy) {
      SetWindowLongPtrW(bar, GWL_STYLE, style | PBS_MARQUEE);
      SendMessageW(bar, PBM_SETMARQUEE, TRUE, kMarqueeMs);
    } else {
      SendMessageW(bar, PBM_SETMARQUEE, FALSE, 0);
      SetWindowLongPtrW(bar, GWL_STYLE, style & ~PBS_MARQUEE);
    }
    InvalidateRect(bar, nullptr, TRUE);
    impl_->busy = busy;
  }
  if (!busy) {
    SendMessageW(bar, PBM_SETRANGE32, 0, 1000);
    SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(perMille), 0);
  }
}

void DialogWindow::setRefreshing(bool on, unsigned intervalMs) {
  if (on) {
    SetTimer(impl_->window.load(), kRefreshTimer, intervalMs, nullptr);
  } else {
    KillTimer(impl_->window.load(), kRefreshTimer);
  }
}

void DialogWindow::wake() {
  // Wakes are not merged: each posted message that the window handles gives a tick of its own.
  PostMessageW(impl_->window.load(), kWakeMessage, 0, 0);
}

bool DialogWindow::ask(const std::u16string& text, const std::u16string& caption,
                       bool cancelIsDefault, const std::u16string& okText) {
  return askCentred(handle(), text, caption, cancelIsDefault, okText);
}

void DialogWindow::showError(const std::u16string& text, const std::u16string& caption) {
  showErrorCentred(handle(), text, caption);
}

std::optional<std::u16string> DialogWindow::pickFolder(const std::u16string& start) {
  return migrel::pickFolder(handle(), start);
}

bool DialogWindow::savePicture(const std::filesystem::path& file) {
  return saveWindowPicture(impl_->window.load(), file);
}

void runMessageLoop(const DialogWindow& window) {
  MSG message;
  // The handle is tested first, since GetMessageW would wait for another message after the window
  // has gone. GetMessageW gives 0 for the quit message and -1 on failure; both end the loop.
  while (window.handle() != nullptr && GetMessageW(&message, nullptr, 0, 0) > 0) {
    // This handles the dialog's keys, such as Tab, Enter and Escape. A message it has taken is
    // already processed and must not be dispatched a second time.
    if (!IsDialogMessageW(static_cast<HWND>(window.handle()), &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

void endMessageLoop() {
  // Makes GetMessageW return 0 in the loop of the calling thread, so a call from another thread
  // would not end the window's loop.
  PostQuitMessage(0);
}

DialogSession::DialogSession() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  // Success includes the case that COM was already initialised in this mode, which needs its own
  // CoUninitialize as well. When the thread already uses another mode the call fails, and the
  // destructor must then leave COM alone.
  com_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
}

DialogSession::~DialogSession() {
  if (com_) CoUninitialize();
}

}  // namespace migrel
