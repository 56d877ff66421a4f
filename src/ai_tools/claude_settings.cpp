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
#include "ai_tools/utc_timestamp.hpp"
#include "base/host_checks.hpp"

namespace quenk::ai_tools {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kNoHome = "no home dir";

// The reader's message without its "[json.exception.parse_error.101] " tag.
std::string reader_text(const json::exception& e) {
  std::string text = e.what();
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find("] ");
    if (close != std::string::npos) text.erase(0, close + 2);
  }
  return text;
}

struct FileText {
  std::optional<std::string> bytes;  // none: the status cannot be read
  std::string error;                 // set when it exists but cannot be read
  mode_t mode = 0;
};

FileText read_settings_file(const fs::path& path) {
  FileText out;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return out;
  out.mode = st.st_mode & 07777;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    out.error = std::strerror(errno);
    return out;
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.error = std::strerror(errno);
      ::close(fd);
      return out;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!host::valid_utf8(bytes)) {
    out.error = "stream did not contain valid UTF-8";
    return out;
  }
  out.bytes = std::move(bytes);
  return out;
}

bool blank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  });
}

bool allowed(const std::vector<std::string>& keys, const std::string& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::string refusal_of_key(const char* command, const std::vector<std::string>& keys,
                           const std::string& key) {
  std::string text = std::string(command) + " changes only ";
  for (size_t i = 0; i < keys.size(); ++i) text += (i ? ", " : "") + keys[i];
  return text + "; refused key: " + key;
}

void copy_backup(const fs::path& home, const std::string& bytes, mode_t mode, std::int64_t now) {
  const fs::path dir = home / ".claude" / "backups";
  std::error_code ec;
  fs::create_directories(dir, ec);
  const fs::path backup = dir / ("settings." + utc_timestamp(now).substr(0, 10) + ".json");
  struct stat st {};
  if (::lstat(backup.c_str(), &st) == 0) return;  // the day's backup is taken
  (void)write_new_file_atomically(backup, bytes, mode);
}

// The shared procedure of the three setters, after their argument checks.
std::optional<std::string> change_settings(const ToolEnv& env, const std::function<void(json&)>& change) {
  if (!env.home) return kNoHome;
  const fs::path home = *env.home;
  std::error_code ec;
  fs::create_directories(home / ".claude", ec);
  if (ec) return ec.message();
  const fs::path file = home / ".claude" / "settings.json";

  const FileText text = read_settings_file(file);
  if (!text.error.empty()) return text.error;
  json doc = json::object();
  if (text.bytes && !blank(*text.bytes)) {
    try {
      doc = json::parse(*text.bytes);
    } catch (const json::exception& e) {
      return "refusing to write: ~/.claude/settings.json is not valid JSON (" + reader_text(e) +
             "). Fix or remove the file first.";
    }
    if (!doc.is_object()) return "~/.claude/settings.json is not a JSON object";
  }
  if (text.bytes) copy_backup(home, *text.bytes, text.mode, env.now ? env.now() : 0);
  change(doc);
  if (auto err = replace_file_atomically(file, settings_text(doc))) return err;
  return std::nullopt;
}

}  // namespace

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

std::string settings_text(const json& doc) { return doc.dump(2, ' ', /*ensure_ascii=*/false) + "\n"; }

SettingsRead claude_read_settings(const ToolEnv& env) {
  if (!env.home) return {std::nullopt, kNoHome};
  const FileText text = read_settings_file(*env.home / ".claude" / "settings.json");
  if (!text.error.empty()) return {std::nullopt, text.error};
  if (!text.bytes) return {json::object(), {}};
  try {
    return {json::parse(*text.bytes), {}};
  } catch (const json::exception& e) {
    return {std::nullopt, reader_text(e)};
  }
}

std::optional<std::string> claude_set_env(const ToolEnv& env, const std::string& key,
                                          const std::optional<std::string>& value) {
  if (key.empty()) return "empty env key";
  if (!allowed(claude_env_keys(), key)) return refusal_of_key("claude_set_env", claude_env_keys(), key);
  return change_settings(env, [&](json& doc) {
    json& vars = doc["env"];
    if (!vars.is_object()) vars = json::object();
    if (value) {
      vars[key] = *value;
    } else {
      vars.erase(key);
    }
    if (vars.empty()) doc.erase("env");
  });
}

std::optional<std::string> claude_set_top_string(const ToolEnv& env, const std::string& key,
                                                 const std::optional<std::string>& value) {
  if (key.empty()) return "empty key";
  if (!allowed(claude_top_string_keys(), key)) {
    return refusal_of_key("claude_set_top_string", claude_top_string_keys(), key);
  }
  return change_settings(env, [&](json& doc) {
    if (value) {
      doc[key] = *value;
    } else {
      doc.erase(key);
    }
  });
}

std::optional<std::string> claude_set_attribution(const ToolEnv& env, bool hide) {
  return change_settings(env, [&](json& doc) {
    if (hide) {
      doc["attribution"] = json{{"commit", ""}, {"pr", ""}};
    } else {
      doc.erase("attribution");
    }
  });
}

}  // namespace quenk::ai_tools
