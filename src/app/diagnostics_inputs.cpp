/*
 * Fills one record for the diagnostics page by running the lookups afresh in the caller's thread.
 * A lookup that finds nothing leaves its field unset, so the page can still show the rest. One
 * Search serves both the chosen binary and the candidate list, so the two come from the same
 * settings.
 */
#include "app/diagnostics_inputs.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/node_discovery.hpp"
#include "app/sidecar_launcher.hpp"
#include "base/runtime_paths.hpp"
#include "base/version.hpp"

namespace quenk {
namespace {

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return data;
}

}  // namespace

shell::DiagnosticsInputs gather_diagnostics_inputs(const std::optional<std::string>& startup_error) {
  shell::DiagnosticsInputs in;
  in.version = std::string(kVersion);
  in.startup_error = startup_error;
  std::error_code ec;
  // The error_code overload keeps a failed read from throwing; exe_path then stays at its default.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) in.exe_path = exe.string();
  if (auto js = sidecar::find_server_js(sidecar::ServerSearch::from_process())) in.server_js = js->string();
  const auto search = node::Search::from_process();
  in.node_binary = node::find_node_binary(search);
  if (in.node_binary) in.node_major = node::node_major_version(*in.node_binary, search.version_timeout);
  in.log_path = paths::runtime_file(paths::RuntimeFile::sidecar_log).path.string();
  in.log_text = read_file(in.log_path);
  // Candidates are probed one after another, each existing one with version_timeout anew, so the
  // waits add up.
  for (const auto& p : node::node_candidates(search)) {
    shell::DiagnosticsInputs::Candidate c;
    c.path = p;
    c.exists = std::filesystem::exists(p, ec);
    if (c.exists) c.major = node::node_major_version(p, search.version_timeout);
    in.candidates.push_back(std::move(c));
  }
  return in;
}

}  // namespace quenk
