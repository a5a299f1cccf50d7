// migrel-gui.exe: the dialog of the storage conversion.
//
//   migrel-gui [--source DIR] [--destination DIR] [--screenshot FILE]
//
// The folders replace the defaults. --screenshot converts at once, waits for
// the end of the conversion and its check, saves a picture of the dialog to
// FILE (PNG) and exits (0 when nothing failed); boxes are written to
// stderr instead of shown, and the destination warning is declined.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "sqlite/utf8.h"
#include "win/migrel_window.h"
#include "win/win_text.h"
#include "win/window_picture.h"

namespace {

using migrel::DialogState;
using migrel::MigrelWindow;

constexpr char16_t kUsage[] =
    u"Usage: migrel-gui [--source DIR] [--destination DIR] [--screenshot FILE]\n\n"
    u"Converts a 5.x syslog message storage into the 6.2 storage layout.";

struct Options {
  std::u16string source;
  std::u16string destination;
  std::optional<std::u16string> screenshot;
  std::u16string error;  // a usage error, or empty
};

std::vector<std::u16string> arguments() {
  int count = 0;
  wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::u16string> result;
  for (int i = 1; list != nullptr && i < count; ++i) result.push_back(migrel::fromWide(list[i]));
  LocalFree(list);
  return result;
}

Options parse(const std::vector<std::u16string>& args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::u16string& name = args[i];
    std::u16string* target = name == u"--source" || name == u"-s"        ? &options.source
                             : name == u"--destination" || name == u"-d" ? &options.destination
                                                                         : nullptr;
    if (name == u"--screenshot") {
      options.screenshot.emplace();
      target = &*options.screenshot;
    }
    if (target == nullptr || i + 1 == args.size()) {
      options.error = (target == nullptr ? u"Unknown argument: " : u"Missing value after ") + name +
                      u"\n\n" + kUsage;
      return options;
    }
    *target = args[++i];
  }
  return options;
}

// Boxes for a run nobody watches: written to stderr, every question declined.
class ReportingBoxes : public migrel::MessageBoxes {
 public:
  bool ask(HWND, const std::u16string& text, const std::u16string& caption, bool) override {
    report(caption, text);
    return false;
  }
  void error(HWND, const std::u16string& text, const std::u16string& caption) override {
    report(caption, text);
  }
  bool shown() const { return shown_; }

 private:
  void report(const std::u16string& caption, const std::u16string& text) {
    shown_ = true;
    std::fprintf(stderr, "%s: %s\n", syslog::toUtf8(caption).c_str(), syslog::toUtf8(text).c_str());
  }
  bool shown_ = false;
};

// Runs the modeless dialog until it is gone or the thread is told to quit.
void runMessageLoop(const MigrelWindow& window) {
  MSG message;
  while (window.window() != nullptr && GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (!IsDialogMessageW(window.window(), &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

int runScreenshot(const Options& options) {
  ReportingBoxes boxes;
  bool saved = false;
  MigrelWindow* shown = nullptr;
  migrel::WindowServices services;
  services.boxes = &boxes;
  services.settled = [&] {
    // A start that failed or was declined leaves the dialog ready: no picture.
    if (shown->state() != DialogState::Ready) {
      saved =
          migrel::saveWindowPicture(shown->window(), std::filesystem::path(*options.screenshot));
      if (!saved) {
        std::fprintf(stderr, "migrel-gui: cannot write %s\n",
                     syslog::toUtf8(*options.screenshot).c_str());
      }
    }
    PostQuitMessage(0);
  };
  MigrelWindow window(std::move(services));
  shown = &window;
  window.setFolders(options.source, options.destination);
  HWND dialog = window.create();
  if (dialog == nullptr) return 1;
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  if (window.state() == DialogState::Ready) return 1;  // not started
  runMessageLoop(window);
  return saved && !boxes.shown() ? 0 : 1;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  // The folder picker is a COM object of the shell.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

  const Options options = parse(arguments());
  int status = 0;
  if (!options.error.empty()) {
    MessageBoxW(nullptr, migrel::wide(options.error), L"migrel-gui", MB_OK | MB_ICONERROR);
    status = 2;
  } else if (options.screenshot) {
    status = runScreenshot(options);
  } else {
    MigrelWindow window;
    window.setFolders(options.source, options.destination);
    window.runModal();
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return status;
}
