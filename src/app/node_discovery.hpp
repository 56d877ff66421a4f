#pragma once
// Finds the Node.js executable that runs the sidecar: QUENK_NODE_BIN, else
// a Node.js shipped beside the application, else the newest installation of
// major version 22 or later among the usual install places, else the first
// one found (so the diagnostics page can say what is wrong), else "node".
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenk::node {

// Where discovery looks. from_process() describes this process; tests build
// their own over temporary trees.
struct Search {
  std::function<std::optional<std::string>(const char* name)> getenv;  // valid UTF-8 only
  std::optional<std::filesystem::path> home;
  std::optional<std::filesystem::path> exe;  // the running executable
  std::vector<std::string> fixed_paths;      // system-wide places, in order
  std::chrono::milliseconds version_timeout{1000};

  static Search from_process();
};

// The system-wide places in list order (tested as the texts stand).
const std::vector<std::string>& default_fixed_paths();

struct Triple {
  uint32_t major = 0, minor = 0, patch = 0;
  bool operator==(const Triple&) const = default;
};

Triple parse_semver_triple(std::string_view name);
// Stable sort, newest first.
void sort_node_versions(std::vector<std::string>& names);
// Appends `path` when it exists (following links), is valid UTF-8 and is not
// listed yet (exact text).
void push_unique_existing(std::vector<std::string>& list, const std::filesystem::path& path);

std::vector<std::string> shipped_node_paths(const std::filesystem::path& exe);
std::vector<std::string> node_candidates(const Search& search);

// Runs `exe --version` and reads the major version; none on a start
// failure, an unsuccessful exit, unreadable output, or after `timeout`
// (the process is then killed and reaped).
std::optional<uint32_t> node_major_version(
    const std::string& exe, std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));
// The major version parse of a "--version" output.
std::optional<uint32_t> parse_major_version(std::string_view output);

std::optional<std::string> find_node_binary(const Search& search);
std::optional<std::string> find_node_binary();

}  // namespace quenk::node
