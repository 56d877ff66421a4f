/*
 * Reads and changes ~/.claude/settings.json, limited to fixed lists of keys. The setters check
 * their arguments and pass a small edit to change_settings, which takes the lock, reads, parses,
 * backs up, edits and replaces the file, starting over when the file changed in between. Reading
 * takes no lock and returns only the members that claude_settings_view picks out. Both directions
 * load the file through read_settings_file, whose FileText keeps a missing file apart from an
 * unreadable one.
 */
#include "ai_tools/claude_settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include "ai_tools/atomic_replace.hpp"
#include "ai_tools/file_lock.hpp"
#include "ai_tools/json_error.hpp"
#include "ai_tools/utc_timestamp.hpp"
#include "base/host_checks.hpp"

namespace quenk::ai_tools {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using base::Error;
using base::ErrorCode;

const Error kNoHome{ErrorCode::unavailable, "no home dir"};

// Holds one of three outcomes: `bytes` set for a file that was read, `error` set for one that
// could not be, and neither when stat() failed. The last is treated as no file, so reading gives
// {} and a change starts from {}.
struct FileText {
  std::optional<std::string> bytes;  // none: the status cannot be read
  std::optional<Error> error;        // set when it exists but cannot be read
  mode_t mode = 0;
};

FileText read_settings_file(const fs::path& path) {
  FileText out;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return out;
  out.mode = st.st_mode & 07777;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    out.error = base::errno_error(errno, std::strerror(errno));
    return out;
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.error = base::errno_error(errno, std::strerror(errno));
      ::close(fd);
      return out;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  // Bad text is reported as an error without bytes, so change_settings stops before it writes
  // anything over the file.
  if (!host::valid_utf8(bytes)) {
    out.error = Error{ErrorCode::invalid_data, "stream did not contain valid UTF-8"};
    return out;
  }
  out.bytes = std::move(bytes);
  return out;
}

// Empty text counts as blank too, since all_of is true for an empty range.
bool blank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  });
}

bool allowed(const std::vector<std::string>& keys, const std::string& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// For the key "theme" the text reads "claude_set_top_string changes only model, effortLevel;
// refused key: theme".
Error refusal_of_key(const char* command, const std::vector<std::string>& keys, const std::string& key) {
  std::string text = std::string(command) + " changes only ";
  for (size_t i = 0; i < keys.size(); ++i) text += (i ? ", " : "") + keys[i];
  return {ErrorCode::invalid_argument, text + "; refused key: " + key};
}

// Keeps the file as it was before the first change of the day. It is a best effort: no failure
// here is reported or stops the change. The copy gets the mode of the settings file, so a private
// file does not become readable to others through its backup.
void copy_backup(const fs::path& home, const std::string& bytes, mode_t mode, std::int64_t now) {
  const fs::path dir = home / ".claude" / "backups";
  std::error_code ec;
  fs::create_directories(dir, ec);
  const fs::path backup = dir / ("settings." + utc_timestamp(now).substr(0, 10) + ".json");
  struct stat st {};
  // lstat() also finds a dangling link at this name and leaves it alone.
  if (::lstat(backup.c_str(), &st) == 0) return;  // the day's backup is taken
  (void)write_new_file_atomically(backup, bytes, mode);
}

// The document in a settings file's bytes, or the refusal.
std::optional<Error> parse_for_change(const FileText& text, json& doc) {
  // A missing or blank file leaves this empty object in place, so a first change can create the
  // settings.
  doc = json::object();
  if (!text.bytes || blank(*text.bytes)) return std::nullopt;
  try {
    doc = json::parse(*text.bytes);
  } catch (const json::exception& e) {
    return Error{ErrorCode::invalid_data, "refusing to write: ~/.claude/settings.json is not valid JSON (" +
                                              json_error_text(*text.bytes, e) +
                                              "). Fix or remove the file first."};
  }
  // The setters use string keys on the document, which the JSON library refuses with an exception
  // on an array or a plain value.
  if (!doc.is_object()) return Error{ErrorCode::invalid_data, "~/.claude/settings.json is not a JSON object"};
  return std::nullopt;
}

constexpr int kChangeAttempts = 5;

// The shared procedure of the three setters, after their argument checks.
//
// Claude Code writes the file too, and takes no lock we could share. So the
// change is applied to the file as read, and the file is read again just
// before the replace: when it changed meanwhile, the change is applied
// afresh to what is there now, so neither writer's change is lost. Our own
// writers (any thread, any instance of this program) also queue on an
// advisory lock in ~/.quenk.
std::optional<Error> change_settings(const ToolEnv& env, const std::function<void(json&)>& change) {
  // `change` may run up to kChangeAttempts times, each time on a freshly parsed document, so it
  // must depend on nothing but that document and its own arguments.
  if (!env.home) return kNoHome;
  const fs::path home = *env.home;
  std::error_code ec;
  // The folder has to exist before the replace, because the temporary file is created in it.
  fs::create_directories(home / ".claude", ec);
  if (ec) return base::errno_error(ec.value(), ec.message());
  const fs::path file = home / ".claude" / "settings.json";

  fs::create_directories(home / ".quenk", ec);
  std::string lock_error;
  // The lock object stays in scope until the function returns, so it covers the first read, the
  // comparison and the replace.
  auto lock = FileLock::take(home / ".quenk" / "claude-settings.lock", std::chrono::seconds(5), &lock_error);
  if (!lock)
    return Error{lock_error == "timed out" ? ErrorCode::timeout : ErrorCode::io,
                 "~/.quenk/claude-settings.lock: " + lock_error};

  FileText text = read_settings_file(file);
  bool backed_up = false;
  for (int attempt = 0; attempt < kChangeAttempts; ++attempt) {
    // Also catches an error from the second read of the previous round, which is carried over in
    // `text`.
    if (text.error) return text.error;
    json doc;
    if (auto refused = parse_for_change(text, doc)) return refused;
    if (text.bytes && !backed_up) copy_backup(home, *text.bytes, text.mode, env.now ? env.now() : 0);
    backed_up = true;
    change(doc);
    const std::string out = settings_text(doc);
    // An optional hook that runs after the new text is ready and before the second read, so a
    // change it makes to the file is noticed below.
    if (env.before_settings_replace) env.before_settings_replace();
    FileText now = read_settings_file(file);
    // The optionals are compared as a whole, so a file that appeared or vanished in between counts
    // as changed, as do different bytes.
    if (now.bytes != text.bytes || now.error) {
      text = std::move(now);  // another writer got there first: start from its file
      continue;
    }
    return replace_file_atomically(file, out);
  }
  return Error{ErrorCode::unavailable,
               "~/.claude/settings.json kept changing while it was written; try again"};
}

}  // namespace

// These are the variables that claude_set_env may write. The list also supplies the wording of its
// refusal, in this order.
const std::vector<std::string>& claude_env_keys() {
  static const std::vector<std::string> keys{"CLAUDE_CODE_EFFORT_LEVEL", "CLAUDE_CODE_HIDE_ACCOUNT_INFO",
                                             "IS_DEMO", "CLAUDE_CODE_ENABLE_TELEMETRY",
                                             "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"};
  return keys;
}

const std::vector<std::string>& claude_top_string_keys() {
  static const std::vector<std::string> keys{"model", "effortLevel"};
  return keys;
}

// Indents by two spaces and leaves non-ASCII characters as they are. This JSON type keeps object
// members sorted by key, so a rewritten file comes out in that order whatever its order was
// before.
std::string settings_text(const json& doc) { return doc.dump(2, ' ', /*ensure_ascii=*/false) + "\n"; }

SettingsRead claude_read_settings(const ToolEnv& env) {
  if (!env.home) return kNoHome;
  const FileText text = read_settings_file(*env.home / ".claude" / "settings.json");
  if (text.error) return *text.error;
  if (!text.bytes) return json(json::object());
  try {
    return claude_settings_view(json::parse(*text.bytes));
  } catch (const json::exception& e) {
    return Error{ErrorCode::invalid_data, json_error_text(*text.bytes, e)};
  }
}

// The writable variables plus three that are only displayed: claude_set_env checks against
// claude_env_keys() and refuses the extra ones.
const std::vector<std::string>& claude_env_keys_shown() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k = claude_env_keys();
    for (const char* more : {"CLAUDE_CODE_MODEL", "ANTHROPIC_MODEL", "CLAUDE_EFFORT"}) k.emplace_back(more);
    return k;
  }();
  return keys;
}

// Copies listed members only, so any other variable in "env" stays out of the result. A member of
// an unexpected type is left out rather than reported, and a document that is not an object gives
// {}.
json claude_settings_view(const json& doc) {
  json view = json::object();
  if (!doc.is_object()) return view;
  for (const std::string& key : claude_top_string_keys()) {
    auto it = doc.find(key);
    if (it != doc.end() && it->is_string()) view[key] = *it;
  }
  if (auto it = doc.find("attribution"); it != doc.end() && it->is_object()) {
    json attribution = json::object();
    for (const char* key : {"commit", "pr"}) {
      auto m = it->find(key);
      if (m != it->end() && m->is_string()) attribution[key] = *m;
    }
    view["attribution"] = std::move(attribution);
  }
  if (auto it = doc.find("env"); it != doc.end() && it->is_object()) {
    json vars = json::object();
    for (const std::string& key : claude_env_keys_shown()) {
      auto m = it->find(key);
      // Numbers and booleans keep their JSON type here; they are not turned into text.
      if (m != it->end() && (m->is_string() || m->is_number() || m->is_boolean())) vars[key] = *m;
    }
    view["env"] = std::move(vars);
  }
  return view;
}

std::optional<Error> claude_set_env(const ToolEnv& env, const std::string& key,
                                    const std::optional<std::string>& value) {
  if (key.empty()) return Error{ErrorCode::invalid_argument, "empty env key"};
  if (!allowed(claude_env_keys(), key)) return refusal_of_key("claude_set_env", claude_env_keys(), key);
  return change_settings(env, [&](json& doc) {
    // operator[] adds a null member when "env" is absent, and the next line turns that into an
    // object.
    json& vars = doc["env"];
    if (!vars.is_object()) vars = json::object();
    if (value) {
      vars[key] = *value;
    } else {
      vars.erase(key);
    }
    // Removing the last variable removes "env" too: {"env":{"IS_DEMO":"1"}} becomes {}. This also
    // clears the object made above when the key to remove was never there.
    if (vars.empty()) doc.erase("env");
  });
}

std::optional<Error> claude_set_top_string(const ToolEnv& env, const std::string& key,
                                           const std::optional<std::string>& value) {
  if (key.empty()) return Error{ErrorCode::invalid_argument, "empty key"};
  if (!allowed(claude_top_string_keys(), key)) {
    return refusal_of_key("claude_set_top_string", claude_top_string_keys(), key);
  }
  // Without a value the key is removed, and removing one that is absent does nothing.
  return change_settings(env, [&](json& doc) {
    if (value) {
      doc[key] = *value;
    } else {
      doc.erase(key);
    }
  });
}

// Hiding replaces the whole "attribution" member, and showing removes it, so texts set there by
// hand do not survive either call.
std::optional<Error> claude_set_attribution(const ToolEnv& env, bool hide) {
  return change_settings(env, [&](json& doc) {
    if (hide) {
      doc["attribution"] = json{{"commit", ""}, {"pr", ""}};
    } else {
      doc.erase("attribution");
    }
  });
}

}  // namespace quenk::ai_tools
