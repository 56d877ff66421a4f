#pragma once
// The local models that Ollama lists: "<program> list", run with a time
// limit, its first line (the table heading) skipped and the first word of
// every other line taken as a model name.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenk::ai_tools {

// Model names from the listing's standard output: lines end at line feeds
// (a carriage return before one is dropped), the first line is skipped, and
// each other line gives its first run of non-blank characters; lines with
// none are skipped. Output that is not valid UTF-8 gives nothing.
std::vector<std::string> parse_model_list(std::string_view output);

// Runs `program` with the single argument "list" (standard input from
// /dev/null, errors discarded) and parses its output. Empty when it cannot
// be started, ends with a non-zero status or by a signal, prints more than a
// few MiB, or is still running after `limit` (then it and every process it
// started are killed).
std::vector<std::string> list_local_models(const std::string& program, std::chrono::milliseconds limit);

}  // namespace quenk::ai_tools
