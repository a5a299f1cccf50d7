#include <algorithm>

#include "winui/dialog_window.h"
#include "winui/windows_message_box.h"

namespace migrel {
namespace {

// A button of a box that gets a label of ours instead of the system's.
struct ButtonLabel {
  int id;
  const std::u16string* text;
};

// The owner the next box of this thread is centred over and the labels its
// buttons get, for the hook that centres it: a hook procedure takes no
// context of its own. Set and cleared within one showBox call; a box is
// modal, so a thread shows one at a time.
thread_local HWND boxOwner = nullptr;
thread_local const ButtonLabel* boxLabels = nullptr;
thread_local std::size_t boxLabelCount = 0;
thread_local HHOOK boxHook = nullptr;

// The first window this thread activates after the hook is set is the box.
LRESULT CALLBACK centreBoxWhenActivated(int code, WPARAM wParam, LPARAM lParam) {
  const HHOOK hook = boxHook;
  if (code == HCBT_ACTIVATE) {
    const auto box = reinterpret_cast<HWND>(wParam);
    for (std::size_t i = 0; i < boxLabelCount; ++i) {
      const ButtonLabel& label = boxLabels[i];
      if (label.text != nullptr && !label.text->empty()) {
        SetDlgItemTextW(box, label.id, reinterpret_cast<const wchar_t*>(label.text->c_str()));
      }
    }
    centreOver(box, boxOwner);
    UnhookWindowsHookEx(hook);
    boxHook = nullptr;
  }
  return CallNextHookEx(hook, code, wParam, lParam);
}

int showBox(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type,
            const ButtonLabel* labels = nullptr, std::size_t labelCount = 0) {
  boxOwner = owner;
  boxLabels = labels;
  boxLabelCount = labelCount;
  if (owner != nullptr || labelCount > 0) {
    boxHook = SetWindowsHookExW(WH_CBT, centreBoxWhenActivated, nullptr, GetCurrentThreadId());
  }
  const int answer = MessageBoxW(owner, reinterpret_cast<const wchar_t*>(text.c_str()),
                                 reinterpret_cast<const wchar_t*>(caption.c_str()), type);
  if (boxHook != nullptr) {  // the box was never activated
    UnhookWindowsHookEx(boxHook);
    boxHook = nullptr;
  }
  boxLabels = nullptr;
  boxLabelCount = 0;
  return answer;
}

}  // namespace

void centreOver(HWND window, HWND owner) {
  RECT box{};
  RECT over{};
  if (owner == nullptr || !GetWindowRect(window, &box) || !GetWindowRect(owner, &over)) return;
  const LONG width = box.right - box.left;
  const LONG height = box.bottom - box.top;
  LONG x = (over.left + over.right - width) / 2;
  LONG y = (over.top + over.bottom - height) / 2;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoW(MonitorFromRect(&over, MONITOR_DEFAULTTONEAREST), &monitor)) {
    const RECT& area = monitor.rcWork;
    x = std::max(area.left, std::min(x, area.right - width));
    y = std::max(area.top, std::min(y, area.bottom - height));
  }
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool askCentred(WindowHandle owner, const std::u16string& text, const std::u16string& caption,
                bool cancelIsDefault, const std::u16string& okText) {
  const UINT type = MB_OKCANCEL | MB_ICONWARNING | (cancelIsDefault ? MB_DEFBUTTON2 : 0);
  const ButtonLabel labels[] = {{IDOK, &okText}};
  return showBox(static_cast<HWND>(owner), text, caption, type, labels, 1) == IDOK;
}

BoxChoice chooseCentred(WindowHandle owner, const std::u16string& text,
                        const std::u16string& caption, bool cancelIsDefault,
                        const std::u16string& firstText, const std::u16string& secondText) {
  // The system's Yes/No/Cancel box, its Yes and No relabelled: Escape and
  // the close button then answer Cancel, as in the two-button box.
  const ButtonLabel labels[] = {{IDYES, &firstText}, {IDNO, &secondText}};
  switch (showBox(static_cast<HWND>(owner), text, caption,
                  MB_YESNOCANCEL | MB_ICONWARNING | (cancelIsDefault ? MB_DEFBUTTON3 : 0), labels,
                  2)) {
    case IDYES:
      return BoxChoice::First;
    case IDNO:
      return BoxChoice::Second;
    default:
      return BoxChoice::Cancel;
  }
}

void showErrorCentred(WindowHandle owner, const std::u16string& text,
                      const std::u16string& caption) {
  showBox(static_cast<HWND>(owner), text, caption, MB_OK | MB_ICONERROR);
}

void showWarningCentred(WindowHandle owner, const std::u16string& text,
                        const std::u16string& caption) {
  showBox(static_cast<HWND>(owner), text, caption, MB_OK | MB_ICONWARNING);
}

}  // namespace migrel
