#include "app/desktop/desktop_launcher.hpp"

#include <sys/stat.h>

#include <filesystem>

#include "base/child_process.hpp"

namespace quenk::desktop {
namespace {

std::optional<std::string> run_launcher(const std::string& target) {
  SpawnOptions options;
  options.program = "xdg-open";
  options.args = {target};
  auto [child, error] = ChildProcess::spawn(options);
  if (!child) return error;
  // Started is all the caller needs: xdg-open may stay as long as the
  // program it hands the file to, and its reaper thread collects it.
  return std::nullopt;
}

bool status_readable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::optional<std::string> reveal_in_file_manager(const std::string& path) {
  if (!status_readable(path)) return std::string("file does not exist");
  const std::filesystem::path p(path);
  if (!p.has_relative_path()) return std::nullopt;  // the root has no parent
  return run_launcher(p.parent_path().string());
}

std::optional<std::string> open_with_default_app(const std::string& path) {
  if (!status_readable(path)) return std::string("file does not exist");
  return run_launcher(path);
}

}  // namespace quenk::desktop
