/*
 * Works out what a new session runs, without starting anything. plan_shell takes the environment,
 * the fallback list and the existence test as arguments, so its result depends only on them;
 * current_environment and path_exists supply the real ones. The small helpers treat the
 * environment as a list of strings and keep its order.
 */
#include "pty_manager/shell_plan.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "pty_manager/utf8_stream.hpp"

// Declared outside the namespace so that it names the C library's variable.
extern char** environ;

namespace quenk::pty {

namespace {

// The scan stops at the first invalid or unfinished character, so only fully valid text has a
// prefix as long as itself.
bool valid_utf8(std::string_view s) { return scan_utf8(s).valid_prefix == s.size(); }

std::string_view key_of(std::string_view entry) {
  const auto eq = entry.find('=');
  return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

std::optional<std::string> lookup(const std::vector<std::string>& env, std::string_view key) {
  for (const auto& entry : env) {
    // The size test skips an entry without "=". For HOME, "HOME=" yields an empty string, while a
    // bare "HOME" does not count as set. The first match wins.
    if (key_of(entry) == key && entry.size() > key.size()) return entry.substr(key.size() + 1);
  }
  return std::nullopt;
}

// Replaces every entry of `key` by one "key=value" (in place of the first).
void set_var(std::vector<std::string>& env, std::string_view key, std::string_view value) {
  std::string entry = std::string(key) + "=" + std::string(value);
  bool placed = false;
  // Advances by hand because erase() already returns the next position. Setting TERM to z in A=1,
  // TERM=x, B=2, TERM=y gives A=1, TERM=z, B=2.
  for (auto it = env.begin(); it != env.end();) {
    if (key_of(*it) == key) {
      if (!placed) {
        *it = entry;
        placed = true;
        ++it;
      } else {
        it = env.erase(it);
      }
    } else {
      ++it;
    }
  }
  if (!placed) env.push_back(std::move(entry));
}

std::string file_name(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // Trailing slashes are gone by now, so "/bin/zsh/" gives "zsh". A path without a slash is its
  // own name.
  const auto slash = path.rfind('/');
  std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  if (name == "/" || name == "." || name == "..") return "";
  return name;
}

}  // namespace

bool path_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> current_environment() {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

ShellPlan plan_shell(const std::vector<std::string>& env_in, const std::vector<std::string>& fallback_shells,
                     const PathExists& exists) {
  ShellPlan plan;

  const auto shell_var = lookup(env_in, "SHELL");
  // An unset, empty, invalid or missing SHELL falls through to the fallback list.
  if (shell_var && valid_utf8(*shell_var) && !shell_var->empty() && exists(*shell_var)) {
    plan.program = *shell_var;
  } else {
    for (const auto& candidate : fallback_shells) {
      if (exists(candidate)) {
        plan.program = candidate;
        break;
      }
    }
    if (plan.program.empty()) plan.program = "/bin/sh";
  }

  if (lookup(env_in, "QUENK_NO_LOGIN_SHELL").value_or("") != "1") {
    std::string name = valid_utf8(plan.program) ? file_name(plan.program) : "";
    // Lowers ASCII letters only, independent of the locale, so "ZSH" matches "zsh" below.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    static const char* const login_shells[] = {"sh", "bash", "dash", "fish", "zsh", "ksh"};
    for (const char* login : login_shells) {
      if (name == login) {
        plan.args.push_back("-l");
        break;
      }
    }
  }

  const auto home = lookup(env_in, "HOME");
  plan.cwd = (home && valid_utf8(*home)) ? *home : "/";

  // Leaves room for the eight variables set below, in case none is present yet.
  plan.env.reserve(env_in.size() + 8);
  for (const auto& entry : env_in) {
    if (key_of(entry) != "NO_COLOR") plan.env.push_back(entry);
  }
  const auto agy = lookup(env_in, "AGY_CLI_HIDE_ACCOUNT_INFO");
  set_var(plan.env, "TERM", "xterm-256color");
  set_var(plan.env, "COLORTERM", "truecolor");
  set_var(plan.env, "FORCE_COLOR", "1");
  set_var(plan.env, "CLICOLOR", "1");
  set_var(plan.env, "CLICOLOR_FORCE", "1");
  set_var(plan.env, "TERM_PROGRAM", "Quenkdesk");
  // A valid value from the user is kept, even an empty one; otherwise it becomes "1".
  set_var(plan.env, "AGY_CLI_HIDE_ACCOUNT_INFO", (agy && valid_utf8(*agy)) ? *agy : "1");
  // Names the shell that really runs: if SHELL points to a missing file and /bin/bash is chosen,
  // the session sees /bin/bash.
  set_var(plan.env, "SHELL", plan.program);
  return plan;
}

}  // namespace quenk::pty
