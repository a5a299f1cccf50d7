#include "support/log_capture.h"

#include <spdlog/sinks/base_sink.h>

#include <mutex>

namespace migrel::test {

class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<Line> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    lines_.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
  }
  void flush_() override {}

 private:
  std::vector<Line> lines_;
};

LogCapture::LogCapture(spdlog::level::level_enum level)
    : sink_(std::make_shared<Sink>()), previous_(spdlog::default_logger()) {
  auto logger = std::make_shared<spdlog::logger>("", sink_);
  logger->set_level(level);
  spdlog::set_default_logger(logger);
}

LogCapture::~LogCapture() {
  spdlog::set_default_logger(previous_);
}

std::vector<LogCapture::Line> LogCapture::lines() const {
  return sink_->lines();
}

std::vector<std::string> LogCapture::texts() const {
  std::vector<std::string> out;
  for (auto& line : sink_->lines()) out.push_back(line.text);
  return out;
}

}  // namespace migrel::test
