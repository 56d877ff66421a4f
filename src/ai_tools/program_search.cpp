/*
 * Joins folders from several sources into one colon-separated path and looks for a program along
 * it. The order of the sources is the order of precedence, and a folder already present keeps its
 * earlier place. The path is built anew for each lookup, so a lookup may have to wait for the
 * login shell's answer.
 */
#include "ai_tools/program_search.hpp"

#include <filesystem>

#include "ai_tools/vendor_registry.hpp"
#include "base/host_checks.hpp"

namespace quenk::ai_tools {

namespace {

// Compares whole components as plain text: "/usr/bin" is not found in "/usr/bin2:/bin", and
// "/usr/bin/" counts as a different folder.
bool has_component(std::string_view path, std::string_view dir) {
  size_t start = 0;
  for (;;) {
    const size_t end = path.find(':', start);
    if (path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start) == dir)
      return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

void append_missing(std::string& path, const std::string& dir) {
  if (has_component(path, dir)) return;
  path.push_back(':');  // also onto an empty path, which leaves an empty first component
  path += dir;
}

}  // namespace

const std::vector<std::string>& home_search_dirs() {
  // The registry is read on the first call only; later calls share this list.
  static const std::vector<std::string> dirs = home_search_folders_from(vendor_registry_json());
  return dirs;
}

std::string augmented_search_path(const ToolEnv& env) {
  std::string path;
  if (env.var) {
    // Taken over as it stands: duplicates and empty components already in PATH remain.
    if (auto value = env.var("PATH"); value && host::valid_utf8(*value)) path = *value;
  }
  if (env.login_path) {
    if (auto login = env.login_path(); login && host::valid_utf8(*login)) {
      size_t start = 0;
      while (start <= login->size()) {
        size_t end = login->find(':', start);
        if (end == std::string::npos) end = login->size();
        // Empty components are left out here, so "/a::/b" adds just "/a" and "/b".
        if (end > start) append_missing(path, login->substr(start, end - start));
        start = end + 1;
      }
    }
  }
  for (const auto& dir : env.fixed_search_dirs) append_missing(path, dir);
  if (env.home && host::valid_utf8(env.home->native())) {
    for (const auto& rel : home_search_dirs()) append_missing(path, env.home->native() + "/" + rel);
  }
  return path;
}

std::optional<std::string> which_in_augmented_path(std::string_view name, const ToolEnv& env) {
  const std::string path = augmented_search_path(env);
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    // Shells take an empty component as the current folder; this search passes over it.
    if (end > start) {
      const std::filesystem::path candidate = std::filesystem::path(path.substr(start, end - start)) / name;
      if (host::is_regular_file(candidate)) return candidate.string();
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace quenk::ai_tools
