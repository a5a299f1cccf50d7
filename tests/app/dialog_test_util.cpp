/*
 * Makes storages for tests by running an external generator through the shell, and cuts text into
 * lines.
 */
#include "dialog_test_util.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace migrel::test {

void generateStorage(const std::filesystem::path& folder, int messages, int days) {
  const std::string command = std::string(MAKE_LEGACY_BINARY) + " --folder '" + folder.string() +
                              "' --sources 12 --messages " + std::to_string(messages) +
                              " --from 2024-03-30 --days " + std::to_string(days) +
                              " --seed 3 >/dev/null";
  // Standard output is discarded, so the exception carries the whole command for a rerun by hand.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

QStringList linesOf(const QString& text) {
  QStringList lines = text.split(QLatin1Char('\n'));
  // Drops one empty line at most: "a\n\n" keeps "a" and "".
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

}  // namespace migrel::test
