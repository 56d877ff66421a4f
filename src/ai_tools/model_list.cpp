/*
 * Runs the listing command and turns its table into names; a failed run gives an empty list, just
 * like a listing with no models.
 */
#include "ai_tools/model_list.hpp"

#include <sys/wait.h>

#include "ai_tools/captured_run.hpp"
#include "base/host_checks.hpp"

namespace quenk::ai_tools {

namespace {

constexpr size_t kMaxOutput = 8 * 1024 * 1024;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

// For example, "NAME ID", "llama3:8b 12ab" and an empty line give the single name "llama3:8b".
std::vector<std::string> parse_model_list(std::string_view output) {
  std::vector<std::string> names;
  if (!host::valid_utf8(output)) return names;
  bool heading = true;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    // Without a final line feed `end` is the text's size, so `start` passes it and the loop stops.
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (heading) {
      heading = false;
      continue;
    }
    size_t b = 0;
    while (b < line.size() && is_blank(line[b])) ++b;
    size_t e = b;
    while (e < line.size() && !is_blank(line[e])) ++e;
    if (e > b) names.emplace_back(line.substr(b, e - b));
  }
  return names;
}

std::vector<std::string> list_local_models(const std::string& program, std::chrono::milliseconds limit) {
  const auto run = run_captured(program, {"list"}, limit, kMaxOutput);
  // WIFEXITED comes first because WEXITSTATUS has a meaning only after a normal exit.
  if (!run || !WIFEXITED(run->status) || WEXITSTATUS(run->status) != 0) return {};
  return parse_model_list(run->output);
}

}  // namespace quenk::ai_tools
