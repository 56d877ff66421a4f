#include "base/log.hpp"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace quenk::log {
namespace {

std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}
Sink& custom_sink() {
  static Sink s;
  return s;
}

bool stderr_enabled() {
  static const bool enabled = [] {
    const char* v = std::getenv("QUENK_LOG");
    return v != nullptr && std::strcmp(v, "stderr") == 0;
  }();
  return enabled;
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::error:
      return "ERROR";
    case Level::warn:
      return "WARN";
    case Level::info:
      return "INFO";
  }
  return "INFO";
}

Sink set_sink(Sink sink) {
  std::lock_guard<std::mutex> lock(sink_mutex());
  Sink previous = std::move(custom_sink());
  custom_sink() = std::move(sink);
  return previous;
}

void write(Level level, std::string_view target, std::string_view message) {
  Sink sink;
  {
    std::lock_guard<std::mutex> lock(sink_mutex());
    sink = custom_sink();
  }
  if (sink) {
    sink(level, target, message);
    return;
  }
  if (!stderr_enabled()) return;
  std::string line;
  line.reserve(message.size() + target.size() + 16);
  line.append(level_name(level)).append(" ").append(target).append(": ").append(message).append("\n");
  // One write per record so lines from different threads do not interleave.
  ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

}  // namespace quenk::log
