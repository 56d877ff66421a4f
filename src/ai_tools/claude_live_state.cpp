/*
 * Works out a model and an effort from two sources and records which source answered first. The
 * process list is read first; only when a field is still empty does the search go on to the newest
 * transcript, of which just the tail is loaded. Both readers write into one LiveModelState through
 * take(), which never overwrites a field, so the order of the calls decides which value wins. A
 * source that cannot be read simply leaves its fields empty.
 */
#include "ai_tools/claude_live_state.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "ai_tools/captured_run.hpp"
#include "base/host_checks.hpp"

namespace quenk::ai_tools {

namespace {

constexpr size_t kTranscriptLines = 200;
constexpr auto kPsTimeLimit = std::chrono::milliseconds(3000);
// Above this size run_captured returns nothing rather than a shortened list, and the transcript
// has to answer instead.
constexpr size_t kMaxPsOutput = 16 * 1024 * 1024;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The words are views into `line` and are valid only while the text behind it lives. Quoting is
// not interpreted, so an argument with spaces comes apart into several words.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_space(line[i])) ++i;
    size_t b = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    if (i > b) out.push_back(line.substr(b, i - b));
  }
  return out;
}

// Lines split at line feeds, a carriage return before one dropped; a final
// line feed ends the last line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line =
        text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return out;
}

// Invalid UTF-8 sequences become U+FFFD.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    size_t len = 1;
    const auto c = static_cast<unsigned char>(bytes[i]);
    // The lead byte gives the length to test. In E2 28 62 the E2 claims three bytes, the check
    // fails, one U+FFFD replaces E2 alone, and the scan resumes at 28, so "(b" survives.
    if (c >= 0xF0)
      len = 4;
    else if (c >= 0xE0)
      len = 3;
    else if (c >= 0xC0)
      len = 2;
    if (c < 0x80) {
      out.push_back(bytes[i++]);
    } else if (i + len <= bytes.size() && len > 1 && host::valid_utf8(bytes.substr(i, len))) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

// The first value for a field stays. The source is set once for both fields, so a model from ps
// with an effort from the transcript still reports "ps".
void take(std::optional<std::string>& field, std::string_view value, LiveModelState& state,
          const char* source) {
  if (field) return;
  field = std::string(value);
  if (!state.source) state.source = source;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The transcript's last lines: read from the end in growing pieces until
// enough lines are in (a whole long transcript is never loaded).
std::optional<std::string> transcript_tail(const std::filesystem::path& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    close(fd);
    return std::nullopt;
  }
  const off_t size = st.st_size;
  off_t want = 256 * 1024;
  std::string tail;
  for (;;) {
    // For a file of 600 KiB the first piece starts at 344 KiB; if that holds too few lines, the
    // next size is 1 MiB, which reaches the start of the file and ends the loop.
    const off_t from = want >= size ? 0 : size - want;
    tail.assign(static_cast<size_t>(size - from), '\0');
    ssize_t got = pread(fd, tail.data(), tail.size(), from);
    if (got < 0) {
      close(fd);
      return std::nullopt;
    }
    tail.resize(static_cast<size_t>(got));
    size_t breaks = 0;
    for (char c : tail) breaks += c == '\n';
    if (from == 0) break;
    // More than one break beyond the line count is asked for, because the erase below uses one up
    // with the cut first line.
    if (breaks > kTranscriptLines + 1) {
      tail.erase(0, tail.find('\n') + 1);  // the first line is cut
      break;
    }
    want *= 4;
  }
  close(fd);
  // Checked only now, because a piece that starts inside the file may begin in the middle of a
  // character; dropping the cut line removes that remnant.
  if (!host::valid_utf8(tail)) return std::nullopt;
  return tail;
}

}  // namespace

nlohmann::ordered_json to_json(const LiveModelState& s) {
  auto j = [](const std::optional<std::string>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json out;
  out["model"] = j(s.model);
  out["effort"] = j(s.effort);
  out["source"] = j(s.source);
  return out;
}

void read_process_lines(std::string_view ps_output, LiveModelState& state) {
  const std::string text = lossy_utf8(ps_output);
  for (auto line : lines_of(text)) {
    if (state.model && state.effort) return;
    auto words = words_of(line);
    if (words.empty()) continue;
    std::string_view program = words[0];
    // Reduces /usr/local/bin/claude to claude. Only the first word is compared, so a process
    // started as "node /x/claude" does not count.
    if (auto slash = program.rfind('/'); slash != std::string_view::npos) program = program.substr(slash + 1);
    if (program != "claude") continue;
    // Both spellings are read: "claude --model opus --effort=high" gives opus from the following
    // word and high from the text after the nine characters of "--effort=". A flag that ends the
    // line without a value is ignored.
    for (size_t i = 1; i < words.size(); ++i) {
      const auto w = words[i];
      const bool has_next = i + 1 < words.size();
      if (w == "--effort" && has_next)
        take(state.effort, words[i + 1], state, "ps");
      else if (w == "--model" && has_next)
        take(state.model, words[i + 1], state, "ps");
      else if (starts_with(w, "--model="))
        take(state.model, w.substr(8), state, "ps");
      else if (starts_with(w, "--effort="))
        take(state.effort, w.substr(9), state, "ps");
    }
  }
}

void read_transcript(std::string_view text, LiveModelState& state) {
  auto lines = lines_of(text);
  size_t seen = 0;
  // Goes from the newest line backwards, so the latest value of each field wins. Lines that do not
  // parse, such as one still being written, are skipped but count towards the limit.
  for (auto it = lines.rbegin(); it != lines.rend() && seen < kTranscriptLines; ++it, ++seen) {
    if (state.model && state.effort) return;
    auto value = nlohmann::json::parse(*it, nullptr, false);
    if (value.is_discarded()) continue;
    const nlohmann::json* obj = &value;
    if (value.is_object()) {
      auto m = value.find("message");
      // The fields are looked up inside "message" when the line has one, otherwise in the line's
      // own object.
      if (m != value.end()) obj = &*m;
    }
    if (!obj->is_object()) continue;
    auto model = obj->find("model");
    if (model != obj->end() && model->is_string())
      take(state.model, model->get<std::string>(), state, "session");
    // The first of these names that holds a string is used; one of another type falls through to
    // the next.
    for (const char* key : {"effort", "effortLevel", "reasoning_effort"}) {
      auto e = obj->find(key);
      if (e != obj->end() && e->is_string()) {
        take(state.effort, e->get<std::string>(), state, "session");
        break;
      }
    }
  }
}

void newest_jsonl(const std::filesystem::path& folder, std::optional<NewestFile>& best, int depth) {
  if (depth > 4) return;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    auto path = folder / std::string(name);
    struct stat st {};
    // lstat() does not follow links, so a linked folder is not entered and the walk cannot run in
    // a circle.
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      newest_jsonl(path, best, depth + 1);
    } else if (path.extension() == ".jsonl") {
      const auto& t = st.st_mtim;
      // Whole seconds are compared first and nanoseconds only when they are equal.
      const bool later = !best || t.tv_sec > best->mtime.tv_sec ||
                         (t.tv_sec == best->mtime.tv_sec && t.tv_nsec > best->mtime.tv_nsec);
      if (later) best = NewestFile{path, t};
    }
  }
  closedir(dir);
}

LiveModelState claude_live_state(const std::optional<std::filesystem::path>& home,
                                 const std::string& ps_program) {
  LiveModelState state;
  // Its exit status is not consulted.
  if (auto run = run_captured(ps_program, {"-Ao", "command"}, kPsTimeLimit, kMaxPsOutput))
    read_process_lines(run->output, state);
  if ((!state.model || !state.effort) && home) {
    std::optional<NewestFile> best;
    newest_jsonl(*home / ".claude" / "projects", best, 0);
    if (best) {
      if (auto text = transcript_tail(best->path)) read_transcript(*text, state);
    }
  }
  return state;
}

}  // namespace quenk::ai_tools
