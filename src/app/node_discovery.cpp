/*
 * Picks the Node.js executable in stages and stops at the first stage that yields one. An explicit
 * setting and a copy beside the executable are taken on their existence alone, without being run.
 * After them a candidate list is built from version managers' folders, system places and
 * environment variables, and its entries are run one after another to learn their major versions.
 * List order matters twice: it settles ties between equal majors, and its first entry is the
 * answer when none is new enough. All inputs come through the Search value, so no state is kept
 * between calls.
 */
#include "app/node_discovery.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "base/child_process.hpp"
#include "base/host_checks.hpp"
#include "base/log.hpp"
#include "base/runtime_paths.hpp"

namespace fs = std::filesystem;

namespace quenk::node {
namespace {

using host::is_regular_file;
using host::path_exists;
using host::valid_utf8;

// Tried in this order under lib and share by shipped_node_paths. The sidecar launcher searches for
// its script under the same three names, so a change here usually belongs there too.
constexpr const char* kProductFolders[] = {"Quenkdesk", "quenkdesk", "com.quenkdesk.terminal"};

// Entry names of `dir`, filtered and sorted newest first; nothing when the
// folder cannot be listed.
std::vector<std::string> list_versions(const fs::path& dir, bool v_names_only) {
  // The error-code overloads keep a missing or unreadable folder from throwing: most machines lack
  // most of these folders, and an absent one simply adds no names.
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A listing that fails midway keeps the names read so far.
    if (ec) break;
    std::string name = it->path().filename().string();
    if (!valid_utf8(name)) continue;
    // With v_names_only, "v20.11.1" stays while "20.11.1" or a helper folder such as "aliases" is
    // dropped.
    if (v_names_only && (name.empty() || name.front() != 'v')) continue;
    names.push_back(std::move(name));
  }
  sort_node_versions(names);
  return names;
}

// Adds dir/<version>/suffix for the listed versions, newest first, skipping those where the file
// is absent. With versions v18.20.0 and v22.3.0 under ~/.nvm/versions/node, the v22.3.0 path is
// appended before the v18.20.0 one.
void push_listed(std::vector<std::string>& list, const fs::path& dir, bool v_names_only,
                 const fs::path& suffix) {
  for (const auto& name : list_versions(dir, v_names_only)) push_unique_existing(list, dir / name / suffix);
}

// Reads the digits at the start of a field and ignores what follows: "0-rc" gives 0, "12abc" gives
// 12, and a field without leading digits gives 0.
uint32_t leading_u32(std::string_view field) {
  uint64_t value = 0;
  size_t i = 0;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
    value = value * 10 + static_cast<uint64_t>(field[i] - '0');
    // Checking after each digit keeps value within 32 bits before the next multiplication, so the
    // 64-bit sum cannot wrap. A number such as 4294967296 counts as 0, not as the largest version.
    if (value > UINT32_MAX) return 0;
  }
  return static_cast<uint32_t>(value);
}

std::string_view trim(std::string_view text) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

// Built once, on the first call; the returned reference stays valid until the process exits.
// Entries for other systems do no harm, because node_candidates drops paths that do not exist.
const std::vector<std::string>& default_fixed_paths() {
  static const std::vector<std::string> paths = {
      "/opt/homebrew/bin/node",
      "/usr/local/bin/node",
      "/opt/local/bin/node",
      "/usr/bin/node",
      "/snap/bin/node",
      "/var/lib/flatpak/exports/bin/node",
      "C:\\Program Files\\nodejs\\node.exe",
      "C:\\Program Files (x86)\\nodejs\\node.exe",
      "C:\\nodejs\\node.exe",
      "C:\\tools\\nodejs\\node.exe",
  };
  return paths;
}

Search Search::from_process() {
  Search s;
  s.getenv = host::env_utf8;
  s.home = paths::home_dir();
  s.exe = host::self_exe();
  s.fixed_paths = default_fixed_paths();
  return s;
}

// Lenient on purpose of sorting: it never fails, and missing or unreadable fields are 0.
// "v20.11.1" gives {20, 11, 1}, "20" gives {20, 0, 0}, and a name like "lts" gives {0, 0, 0},
// which sorts last.
Triple parse_semver_triple(std::string_view name) {
  while (!name.empty() && name.front() == 'v') name.remove_prefix(1);
  uint32_t fields[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    size_t dot = name.find('.');
    // Without a further dot, substr takes the whole rest, so the last field is read before the
    // loop ends.
    fields[i] = leading_u32(name.substr(0, dot));
    if (dot == std::string_view::npos) break;
    name.remove_prefix(dot + 1);
  }
  return Triple{fields[0], fields[1], fields[2]};
}

void sort_node_versions(std::vector<std::string>& names) {
  // Fields are compared as numbers, so v22.10.0 comes before v22.9.0, which a text comparison
  // would reverse. Names with equal triples keep the order in which the folder listed them.
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    Triple x = parse_semver_triple(a), y = parse_semver_triple(b);
    if (x.major != y.major) return x.major > y.major;
    if (x.minor != y.minor) return x.minor > y.minor;
    return x.patch > y.patch;
  });
}

void push_unique_existing(std::vector<std::string>& list, const fs::path& path) {
  if (!path_exists(path)) return;
  const std::string& text = path.native();
  if (!valid_utf8(text)) return;
  // Only identical text counts as a duplicate. A link and its target are both listed, and both are
  // run later.
  if (std::find(list.begin(), list.end(), text) != list.end()) return;
  list.push_back(text);
}

// Only builds paths; the caller tests whether they exist. For /opt/q/bin/app, e is /opt/q/bin and
// u is /opt/q, so the list starts with /opt/q/Resources/node and /opt/q/bin/resources/node, then
// goes on to /opt/q/lib/Quenkdesk/node.
std::vector<std::string> shipped_node_paths(const fs::path& exe) {
  std::vector<std::string> out;
  fs::path e = exe.parent_path();
  fs::path u = e.parent_path();
  out.push_back((u / "Resources" / "node").native());
  out.push_back((e / "resources" / "node").native());
  for (const char* p : kProductFolders) {
    out.push_back((u / "lib" / p / "node").native());
    out.push_back((u / "share" / p / "node").native());
    out.push_back((u / "lib" / p / "resources" / "node").native());
  }
  return out;
}

// Moving a block here can change which Node.js is chosen, since earlier entries win ties. Sorting
// applies within one version folder only: an old version under .nvm still precedes a newer one
// under .asdf.
std::vector<std::string> node_candidates(const Search& search) {
  std::vector<std::string> list;
  auto env = [&](const char* name) -> std::optional<std::string> {
    return search.getenv ? search.getenv(name) : std::nullopt;
  };
  if (search.home) {
    const fs::path& h = *search.home;
    push_listed(list, h / ".nvm/versions/node", true, "bin/node");
    push_listed(list, h / ".local/share/fnm/node-versions", true, "installation/bin/node");
    push_listed(list, h / ".fnm/node-versions", true, "installation/bin/node");
    push_listed(list, h / ".volta/tools/image/node", false, "bin/node");
    push_unique_existing(list, h / ".volta/bin/node");
    push_listed(list, h / ".asdf/installs/nodejs", false, "bin/node");
    push_unique_existing(list, h / ".asdf/shims/node");
    push_listed(list, h / ".local/share/mise/installs/node", false, "bin/node");
    push_listed(list, h / ".local/share/rtx/installs/node", false, "bin/node");
  }
  for (const auto& fixed : search.fixed_paths) push_unique_existing(list, fs::path(fixed));
  if (auto appdata = env("APPDATA")) push_listed(list, fs::path(*appdata) / "nvm", true, "node");
  if (auto nvm_home = env("NVM_HOME")) push_listed(list, fs::path(*nvm_home), true, "node");
  if (auto nvm_symlink = env("NVM_SYMLINK")) push_unique_existing(list, fs::path(*nvm_symlink) / "node");
  if (search.home) {
    for (const char* app : {"nodejs", "nodejs-lts", "nodejs18", "nodejs22"}) {
      push_unique_existing(list, *search.home / "scoop/apps" / app / "current/node");
    }
  }
  if (auto local = env("LOCALAPPDATA")) push_unique_existing(list, fs::path(*local) / "Programs/nodejs/node");
  return list;
}

// Stricter than parse_semver_triple, because the result decides whether a Node.js is acceptable.
// "v22.3.0\n" gives 22, while "v22-pre" and an empty text give none: everything before the first
// dot must be digits, apart from a leading v or plus sign.
std::optional<uint32_t> parse_major_version(std::string_view output) {
  std::string_view text = trim(output);
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  text = text.substr(0, text.find('.'));
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

std::optional<uint32_t> node_major_version(const std::string& exe, std::chrono::milliseconds timeout) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
  // A non-blocking reading end lets drain return when the pipe is empty, so a silent program
  // cannot hold the loop past its timeout.
  fcntl(pipe_fds[0], F_SETFL, fcntl(pipe_fds[0], F_GETFL) | O_NONBLOCK);
  SpawnOptions options;
  options.program = exe;
  options.args = {"--version"};
  options.stdout_fd = pipe_fds[1];
  options.stderr_to_null = true;
  auto [child, error] = ChildProcess::spawn(options);
  ::close(pipe_fds[1]);
  if (!child) {
    ::close(pipe_fds[0]);
    return std::nullopt;
  }
  std::string output;
  auto drain = [&] {
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
      if (n > 0) {
        // Beyond about 1 MiB the bytes are still read but thrown away. Stopping the reads would
        // let the pipe fill and block the program until the timeout.
        if (output.size() < (1u << 20)) output.append(buf, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      return;
    }
  };
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    // Draining comes before the exit check, since a program blocked on a full pipe would never
    // exit.
    drain();
    if (std::chrono::steady_clock::now() - start >= timeout) {
      child->kill_and_wait();
      ::close(pipe_fds[0]);
      return std::nullopt;
    }
    if (child->exited()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // Picks up what was written between the last drain and the exit.
  drain();
  ::close(pipe_fds[0]);
  std::optional<int> status = child->wait_status();
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
  if (!valid_utf8(output)) return std::nullopt;
  return parse_major_version(output);
}

// An empty result arises only when the first existing shipped path is not valid UTF-8; otherwise
// there is a path or the bare name "node". Candidates run one at a time, so ten hanging ones take
// about ten seconds with the default timeout.
std::optional<std::string> find_node_binary(const Search& search) {
  if (search.getenv) {
    if (auto explicit_bin = search.getenv("QUENK_NODE_BIN"); explicit_bin && is_regular_file(*explicit_bin)) {
      return explicit_bin;
    }
  }
  if (search.exe) {
    for (const auto& shipped : shipped_node_paths(*search.exe)) {
      if (!path_exists(shipped)) continue;
      if (!valid_utf8(shipped)) return std::nullopt;
      return shipped;
    }
  }
  std::vector<std::string> candidates = node_candidates(search);
  log::info("find_node_binary: " + std::to_string(candidates.size()) + " candidate paths");
  const std::string* best = nullptr;
  uint32_t best_major = 0;
  for (const auto& candidate : candidates) {
    std::optional<uint32_t> major = node_major_version(candidate, search.version_timeout);
    if (!major) continue;
    log::info("  candidate: " + candidate + " \u2192 v" + std::to_string(*major));
    // The strict comparison keeps the earlier of two equal majors: with 18, 22, 24, 24 in list
    // order, the first 24 wins. Storing a pointer works because candidates is not changed after
    // this loop begins.
    if (*major > 21 && (best == nullptr || *major > best_major)) {
      best = &candidate;
      best_major = *major;
    }
  }
  if (best) {
    log::info("find_node_binary: picking " + *best + " (v" + std::to_string(best_major) + ")");
    return *best;
  }
  if (!candidates.empty()) {
    log::warn("find_node_binary: only older Node detected (" + candidates.front() +
              "); surfacing for error UX");
    // This entry may be too old or may not have answered at all; callers cannot assume a usable
    // version.
    return candidates.front();
  }
  log::warn("find_node_binary: no Node detected anywhere, falling back to PATH 'node'");
  return std::string("node");
}

std::optional<std::string> find_node_binary() { return find_node_binary(Search::from_process()); }

}  // namespace quenk::node
