// The writer's failure report: one line at error level with the prefix
// "[Writer] ". Every failure message of the writer that begins with
// "Failed to" goes through it.
#pragma once

#include <spdlog/spdlog.h>

#include <string>

namespace migrel {

inline void reportWriterFailure(const std::string& text) {
  spdlog::error("[Writer] {}", text);
}

}  // namespace migrel
