#include "ai_tools/cli_status.hpp"

#include <sys/stat.h>

#include "ai_tools/model_list.hpp"
#include "ai_tools/program_search.hpp"

namespace quenk::ai_tools {

namespace {

// Where the install hints send the user.
constexpr const char* kClaudeCodePage = "claude.ai/code";
constexpr const char* kCodexPage = "openai.com/codex";
constexpr const char* kAntigravityInstallScriptUrl = "https://antigravity.google/cli/install.sh";
constexpr const char* kOpencodeSite = "opencode.ai";
constexpr const char* kOllamaSite = "ollama.com";

struct SignInTool {
  const char* key;
  const char* program;
  std::vector<std::string> evidence;
  std::string install_hint;
  std::string sign_in_hint;
};

const std::vector<SignInTool>& sign_in_tools() {
  static const std::vector<SignInTool> tools{
      {"claude",
       "claude",
       {".claude/.credentials.json"},
       std::string("Install Claude Code from ") + kClaudeCodePage +
           " or `brew install anthropic/tap/claude-code`.",
       "Please sign in. Run `claude /login` in a terminal."},
      {"codex",
       "codex",
       {".codex/auth.json"},
       std::string("Install Codex from ") + kCodexPage + " or `brew install openai/tap/codex`.",
       "Please sign in. Run `codex login` in a terminal."},
      {"gemini",
       "agy",
       {".gemini/antigravity-cli/settings.json", ".config/google-cloud-sdk"},
       std::string("Install Antigravity CLI with `curl -fsSL ") + kAntigravityInstallScriptUrl + " | bash`.",
       "Please sign in. Run `agy`."},
      {"opencode",
       "opencode",
       {".local/share/opencode/auth.json"},
       std::string("Install OpenCode from ") + kOpencodeSite + " or `brew install sst/tap/opencode`.",
       "Please sign in. Run `opencode providers login`."},
      {"copilot",
       "gh",
       {".config/gh/hosts.yml"},
       "Install GitHub CLI: `brew install gh`. Then `gh extension install github/gh-copilot`.",
       "Please sign in. Run `gh auth login`."},
  };
  return tools;
}

const std::string kCodexNoHomeHint = "Auth file missing. Run `codex login`.";
const std::string kOllamaInstallHint =
    std::string("Install Ollama from ") + kOllamaSite + ". No sign-in required \u2014 models run locally.";

// Size of the file under the home folder, when its status can be read
// (symbolic links followed; any kind of file).
std::optional<long long> present(const ToolEnv& env, const std::string& rel) {
  struct stat st {};
  if (!env.home || ::stat((*env.home / rel).c_str(), &st) != 0) return std::nullopt;
  return static_cast<long long>(st.st_size);
}

}  // namespace

nlohmann::ordered_json CliStatus::to_json() const {
  nlohmann::ordered_json j;
  j["status"] = status;
  j["binary_path"] = binary_path ? nlohmann::ordered_json(*binary_path) : nlohmann::ordered_json(nullptr);
  j["auth_hint"] = auth_hint ? nlohmann::ordered_json(*auth_hint) : nlohmann::ordered_json(nullptr);
  j["expires_at"] = nullptr;
  j["providers"] = nlohmann::ordered_json::array();
  for (const auto& p : providers) j["providers"].push_back(p);
  return j;
}

CliStatus cli_status_for(const std::string& program, const std::vector<std::string>& evidence,
                         const std::string& install_hint, const std::string& sign_in_hint, const ToolEnv& env,
                         bool nonempty_evidence, const std::optional<std::string>& no_home_hint) {
  CliStatus s;
  s.binary_path = which_in_augmented_path(program, env);
  if (!s.binary_path) {
    s.status = "not_installed";
    s.auth_hint = install_hint;
    return s;
  }
  if (!env.home) {
    s.status = "needs_auth";
    s.auth_hint = no_home_hint.value_or(sign_in_hint);
    return s;
  }
  for (const auto& rel : evidence) {
    const auto size = present(env, rel);
    if (size && (!nonempty_evidence || *size > 0)) {
      s.status = "ready";
      return s;
    }
  }
  s.status = "needs_auth";
  s.auth_hint = sign_in_hint;
  return s;
}

CliStatus detect_provider_extras(CliStatus s, const std::string& key, const ToolEnv& env) {
  if (s.status != "ready" && key != "ollama") return s;
  s.providers.clear();
  if (!env.home) return s;
  auto add_if = [&](bool condition, const char* kind) {
    if (condition) s.providers.emplace_back(kind);
  };
  if (key == "claude") {
    add_if(present(env, ".claude/.credentials.json").has_value(), "claude-login");
  } else if (key == "codex") {
    add_if(present(env, ".codex/auth.json").has_value(), "codex-login");
  } else if (key == "gemini") {
    add_if(present(env, ".gemini/antigravity-cli/settings.json").has_value(), "google-account");
    add_if(present(env, ".config/google-cloud-sdk").has_value(), "vertex-ai");
  } else if (key == "opencode") {
    const auto size = present(env, ".local/share/opencode/auth.json");
    add_if(size && *size >= 3, "opencode-login");
  } else if (key == "ollama") {
    // The program detection found, not a second lookup on the process's own
    // PATH: a desktop-launched app's short PATH would miss it.
    if (s.binary_path) s.providers = list_local_models(*s.binary_path, env.model_list_limit);
  }
  return s;
}

nlohmann::ordered_json quenk_cli_status(const ToolEnv& env) {
  nlohmann::ordered_json report;
  for (const auto& tool : sign_in_tools()) {
    const bool codex = std::string_view(tool.key) == "codex";
    CliStatus s = cli_status_for(tool.program, tool.evidence, tool.install_hint, tool.sign_in_hint, env,
                                 /*nonempty_evidence=*/codex,
                                 codex ? std::optional<std::string>(kCodexNoHomeHint) : std::nullopt);
    if (std::string_view(tool.key) != "copilot") s = detect_provider_extras(std::move(s), tool.key, env);
    report[tool.key] = s.to_json();
  }
  CliStatus ollama;
  ollama.binary_path = which_in_augmented_path("ollama", env);
  ollama.status = ollama.binary_path ? "ready" : "not_installed";
  if (!ollama.binary_path) ollama.auth_hint = kOllamaInstallHint;
  report["ollama"] = detect_provider_extras(std::move(ollama), "ollama", env).to_json();
  return report;
}

}  // namespace quenk::ai_tools
