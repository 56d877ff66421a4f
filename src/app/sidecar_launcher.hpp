#pragma once
// Starts the Node.js sidecar beside the application and waits until it
// answers its hello path.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/app_context.hpp"
#include "base/runtime_paths.hpp"

namespace quenk::sidecar {

// Where the server script is searched. from_process() describes this
// process (environment and /proc/self/exe).
struct ServerSearch {
  std::optional<std::string> quenk_server_js;   // QUENK_SERVER_JS
  std::optional<std::string> app_resource_dir;  // APP_RESOURCE_DIR
  std::optional<std::filesystem::path> exe;     // the running executable
  static ServerSearch from_process();
};

std::optional<std::filesystem::path> find_server_js(const ServerSearch& search);

// Ports tried: `preferred` first, then `first_alt`..`last_alt`; `first_alt`
// when none binds. Tests inject their own range.
struct PortRange {
  uint16_t preferred = 3030;
  uint16_t first_alt = 3031;
  uint16_t last_alt = 3050;
};

inline constexpr std::string_view kProbeRequest = "GET /api/sidecar/hello HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";

// True when 127.0.0.1:port binds (SO_REUSEADDR, backlog 128; closed at once).
bool port_binds(uint16_t port);
// True when a server on 127.0.0.1:port answers the raw probe like a sidecar.
bool probe_existing_sidecar(uint16_t port = 3030);
uint16_t choose_sidecar_port(const PortRange& range = PortRange{});

// Arguments after the program: "--expose-gc", the heap limit unless
// NODE_OPTIONS (valid text) already names one, then the script.
std::vector<std::string> sidecar_args(const std::optional<std::string>& node_options,
                                      const std::string& script);

struct SpawnResult {
  std::unique_ptr<ChildProcess> child;
  std::string error;  // set when the child did not start
};
// Starts Node.js with the sidecar's arguments and environment, its output
// appended to `log_path` (the null device when that cannot be opened).
SpawnResult spawn_sidecar(const std::string& node, const std::filesystem::path& script, uint16_t port,
                          const paths::RuntimePath& log_path);

// Polls http://127.0.0.1:{port}/api/sidecar/hello (1 s per request, a pause
// of 150 ms between tries) until a 2xx answer or `deadline` has passed.
// Returns none on success, else the error text.
std::optional<std::string> wait_for_sidecar(uint16_t port,
                                            std::chrono::milliseconds deadline = std::chrono::seconds(5));

struct StartResult {
  std::shared_ptr<Sidecar> sidecar;      // port 0 and no child on failure
  std::optional<std::string> error;      // the start-up error text
};
// What the launch uses; the defaults describe this process. Tests inject
// their own script search, Node.js, ports, log and deadline.
struct StartOptions {
  std::function<std::optional<std::filesystem::path>()> find_server;
  std::function<std::optional<std::string>()> find_node;
  PortRange ports;
  std::optional<paths::RuntimePath> log_path;  // default: the run-time sidecar log
  std::chrono::milliseconds ready_deadline = std::chrono::seconds(5);
};

// Launches the sidecar; never fails. Blocks until it answers or failed.
StartResult start_sidecar(const StartOptions& options);
StartResult start_sidecar();

}  // namespace quenk::sidecar
