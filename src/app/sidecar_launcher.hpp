#pragma once
// Starts the Node.js sidecar beside the application and waits until it
// answers its hello path.
//
// Trust: every launch makes a fresh secret (256 bits) that reaches the child
// only through an inherited pipe (its descriptor 3, named by QUENK_SECRET_FD).
// The sidecar requires it on every request but the hello. The launcher takes
// a server as ready only when its hello answers a fresh nonce with
// HMAC-SHA256(secret, "quenk-hello:" + nonce) and names our child's process
// id: a server that merely occupies the port never gets the window. Nothing
// already listening is ever adopted.
#include <sys/types.h>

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

inline constexpr std::string_view kProbeRequest =
    "GET /api/sidecar/hello HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";

// True when 127.0.0.1:port binds (SO_REUSEADDR, backlog 128; closed at once).
bool port_binds(uint16_t port);
// True when a server on 127.0.0.1:port answers the raw probe like a sidecar.
// Only used to tell the user why a port is busy; such a server is never used.
bool probe_existing_sidecar(uint16_t port = 3030);
// The first port of the range that binds: `preferred`, then `first_alt` to
// `last_alt`; 0 when none does.
uint16_t choose_sidecar_port(const PortRange& range = PortRange{});

// A fresh launch secret: 32 random bytes as 64 hex digits.
std::string new_launch_secret();
// HMAC-SHA256(secret, "quenk-hello:" + nonce) as lower-case hex.
std::string hello_proof(std::string_view secret, std::string_view nonce);

// What a hello must show to count as our sidecar.
struct HelloCheck {
  std::string secret;          // the launch secret
  pid_t pid = 0;               // our child's process id (0 = any)
  std::function<bool()> gone;  // true once our child has ended
};

// Arguments after the program: "--expose-gc", the heap limit unless
// NODE_OPTIONS (valid text) already names one, then the script.
std::vector<std::string> sidecar_args(const std::optional<std::string>& node_options,
                                      const std::string& script);

// The size past which the sidecar's log is rotated (to sidecar.log.1) when
// the next sidecar starts.
inline constexpr std::uintmax_t kSidecarLogCap = 8u * 1024 * 1024;

struct SpawnResult {
  std::unique_ptr<ChildProcess> child;
  std::string error;  // set when the child did not start
};
// Starts Node.js with the sidecar's arguments and environment, its output
// appended to `log_path` (the null device when that cannot be opened), and
// `secret` written into the pipe that becomes its descriptor 3.
SpawnResult spawn_sidecar(const std::string& node, const std::filesystem::path& script, uint16_t port,
                          const paths::RuntimePath& log_path, const std::string& secret);

// The pause between readiness tries. Before Node.js listens a try is one
// refused connection on the loopback (well under a millisecond), so a short
// pause costs nothing and the window gets the page soon after it is ready.
inline constexpr std::chrono::milliseconds kReadyPollInterval{10};

// Polls http://127.0.0.1:{port}/api/sidecar/hello?nonce=<fresh> (1 s per
// request, a pause of `interval` between tries) until a 2xx answer that
// passes `check`, until `check.gone` says the child ended, or until
// `deadline` has passed. Returns none on success, else the error text.
std::optional<std::string> wait_for_sidecar(uint16_t port, const HelloCheck& check,
                                            std::chrono::milliseconds deadline = std::chrono::seconds(5),
                                            std::chrono::milliseconds interval = kReadyPollInterval);

struct StartResult {
  std::shared_ptr<Sidecar> sidecar;  // port 0 and no child on failure
  std::optional<std::string> error;  // the start-up error text
};
// What the launch uses; the defaults describe this process. Tests inject
// their own script search, Node.js, ports, log and deadline.
struct StartOptions {
  std::function<std::optional<std::filesystem::path>()> find_server;
  std::function<std::optional<std::string>()> find_node;
  PortRange ports;
  // Tried before the range (a restart keeps the page's origin when it can).
  uint16_t reuse_port = 0;
  std::optional<paths::RuntimePath> log_path;  // default: the run-time sidecar log
  std::chrono::milliseconds ready_deadline = std::chrono::seconds(5);
  std::chrono::milliseconds ready_poll = kReadyPollInterval;
  // True once the application quits: the launch then ends within one
  // readiness try and stops the child it started. Any thread; may be empty.
  std::function<bool()> cancelled;
};

// The start-up error text of a launch called off because the application quits.
inline constexpr std::string_view kLaunchCalledOff = "the application quit before the sidecar answered";

// Launches the sidecar; never fails. Blocks until it answers, failed or was
// called off.
StartResult start_sidecar(const StartOptions& options);
StartResult start_sidecar();

}  // namespace quenk::sidecar
