// migrel-gui.exe: the dialog of the storage conversion.
//
//   migrel-gui [--source DIR] [--destination DIR] [--screenshot FILE]
//
// The folders replace the defaults. --screenshot converts at once, waits for
// the end of the conversion and its check, saves a picture of the dialog to
// FILE (PNG) and exits (0 when nothing failed); boxes are written to
// stderr instead of shown, and the destination warning is declined.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/large_blocks.h"
#include "platform/program_arguments.h"
#include "text/utf8.h"
#include "win/migrel_window.h"
#include "winui/dialog_window.h"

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

// The arguments after the program's name.
std::vector<std::u16string> arguments(int argc, char** argv) {
  std::vector<std::u16string> result;
  const std::vector<std::string> all = migrel::programArguments(argc, argv);
  for (std::size_t i = 1; i < all.size(); ++i) result.push_back(migrel::fromUtf8(all[i]));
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
  migrel::QuestionAnswer ask(migrel::WindowHandle, const std::u16string& text,
                             const std::u16string& caption, bool, const std::u16string&,
                             const std::u16string&) override {
    report(caption, text);
    return migrel::QuestionAnswer::Cancel;
  }
  void error(migrel::WindowHandle, const std::u16string& text,
             const std::u16string& caption) override {
    report(caption, text);
  }
  void warn(migrel::WindowHandle, const std::u16string& text,
            const std::u16string& caption) override {
    report(caption, text);
  }
  bool shown() const { return shown_; }

 private:
  void report(const std::u16string& caption, const std::u16string& text) {
    shown_ = true;
    std::fprintf(stderr, "%s: %s\n", migrel::toUtf8(caption).c_str(), migrel::toUtf8(text).c_str());
  }
  bool shown_ = false;
};

int runScreenshot(const Options& options) {
  ReportingBoxes boxes;
  bool saved = false;
  MigrelWindow* shown = nullptr;
  migrel::WindowServices services;
  services.boxes = &boxes;
  services.settled = [&] {
    // A start that failed or was declined leaves the dialog ready: no picture.
    if (shown->state() != DialogState::Ready) {
      saved = shown->savePicture(std::filesystem::path(*options.screenshot));
      if (!saved) {
        std::fprintf(stderr, "migrel-gui: cannot write %s\n",
                     migrel::toUtf8(*options.screenshot).c_str());
      }
    }
    migrel::endMessageLoop();
  };
  MigrelWindow window(std::move(services));
  shown = &window;
  window.setFolders(options.source, options.destination);
  if (window.create() == nullptr) return 1;
  window.clickConvert();
  if (window.state() == DialogState::Ready) return 1;  // not started
  window.runMessageLoop();
  return saved && !boxes.shown() ? 0 : 1;
}

}  // namespace

// A program of the windows subsystem: no console; the C runtime calls main.
int main(int argc, char** argv) {
  migrel::returnLargeBlocksToTheSystem(migrel::kLargeBlockBytes);
  const migrel::DialogSession session;
  const Options options = parse(arguments(argc, argv));
  if (!options.error.empty()) {
    migrel::showErrorCentred(nullptr, options.error, u"migrel-gui");
    return 2;
  }
  if (options.screenshot) return runScreenshot(options);
  MigrelWindow window;
  window.setFolders(options.source, options.destination);
  window.runModal();
  return 0;
}
