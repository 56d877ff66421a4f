#include "app/desktop/desktop_launcher.hpp"

#include <sys/stat.h>

#include <filesystem>

#include "base/child_process.hpp"

namespace quenk::desktop {
namespace {

const base::Error kNoFile{base::ErrorCode::not_found, "file does not exist"};

std::optional<base::Error> run_launcher(const std::string& target) {
  SpawnOptions options;
  options.program = "xdg-open";
  options.args = {target};
  auto [child, error] = ChildProcess::spawn(options);
  if (!child) return base::Error{base::ErrorCode::unavailable, error};
  // Started is all the caller needs: xdg-open may stay as long as the
  // program it hands the file to, and its reaper thread collects it.
  return std::nullopt;
}

bool status_readable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::optional<base::Error> reveal_in_file_manager(const std::string& path) {
  if (!status_readable(path)) return kNoFile;
  const std::filesystem::path p(path);
  if (!p.has_relative_path()) return std::nullopt;  // the root has no parent
  return run_launcher(p.parent_path().string());
}

std::optional<base::Error> open_with_default_app(const std::string& path) {
  if (!status_readable(path)) return kNoFile;
  return run_launcher(path);
}

}  // namespace quenk::desktop
