#include "app/sidecar_launcher.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "base/host_checks.hpp"
#include "base/log.hpp"
#include "app/node_discovery.hpp"

namespace fs = std::filesystem;

namespace quenk::sidecar {
namespace {

using host::path_exists;
using host::valid_utf8;

bool file_contains(const fs::path& file, std::string_view needle) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string body;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      if (n < 0) return false;
      break;
    }
    body.append(buf, static_cast<size_t>(n));
  }
  return valid_utf8(body) && body.find(needle) != std::string::npos;
}

constexpr const char* kScriptNames[] = {"server.bundle.js", "server.js"};
constexpr const char* kProductFolders[] = {"Quenkdesk", "quenkdesk", "com.quenkdesk.terminal"};

sockaddr_in loopback(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// Connects to 127.0.0.1:port within `timeout_ms`; -1 on failure.
int connect_loopback(uint16_t port, int timeout_ms) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in addr = loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) {
      ::close(fd);
      return -1;
    }
    pollfd p{fd, POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&p, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    int err = 0;
    socklen_t len = sizeof err;
    if (ready <= 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      ::close(fd);
      return -1;
    }
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

curl_socket_t open_cloexec_socket(void*, curlsocktype, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

size_t discard_body(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

ServerSearch ServerSearch::from_process() {
  ServerSearch s;
  s.quenk_server_js = host::env_utf8("QUENK_SERVER_JS");
  s.app_resource_dir = host::env_utf8("APP_RESOURCE_DIR");
  s.exe = host::self_exe();
  return s;
}

std::optional<fs::path> find_server_js(const ServerSearch& search) {
  if (search.quenk_server_js && path_exists(*search.quenk_server_js)) return fs::path(*search.quenk_server_js);
  if (search.app_resource_dir) {
    for (const char* n : kScriptNames) {
      fs::path candidate = fs::path(*search.app_resource_dir) / n;
      if (path_exists(candidate)) return candidate;
    }
  }
  if (!search.exe || !search.exe->has_parent_path()) return std::nullopt;
  const fs::path e = search.exe->parent_path();
  if (e.has_parent_path()) {
    const fs::path u = e.parent_path();
    std::vector<fs::path> installed;
    for (const char* n : kScriptNames) installed.push_back(u / "Resources" / n);
    for (const char* n : kScriptNames) installed.push_back(e / "resources" / n);
    for (const char* p : kProductFolders) {
      for (const char* n : kScriptNames) {
        installed.push_back(u / "lib" / p / n);
        installed.push_back(u / "share" / p / n);
        installed.push_back(u / "lib" / p / "resources" / n);
      }
    }
    for (const auto& candidate : installed) {
      if (path_exists(candidate)) return candidate;
    }
  }
  // Development tree: the nearest folder up from the executable whose
  // package.json names the product.
  fs::path dir = e;
  for (int depth = 0; depth < 16; ++depth) {
    const fs::path manifest = dir / "package.json";
    if (path_exists(manifest)) {
      bool ours = false, checked = false;
      for (const char* r : {"dist/server.bundle.js", "server.bundle.js", "server.js"}) {
        const fs::path candidate = dir / r;
        if (!path_exists(candidate)) continue;
        if (!checked) {
          ours = file_contains(manifest, "\"quenkdesk\"");
          checked = true;
        }
        if (ours) return candidate;
      }
    }
    if (!dir.has_parent_path() || dir.parent_path() == dir) break;
    dir = dir.parent_path();
  }
  return std::nullopt;
}

bool port_binds(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr = loopback(port);
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 128) == 0;
  ::close(fd);
  return ok;
}

bool probe_existing_sidecar(uint16_t port) {
  int fd = connect_loopback(port, 500);
  if (fd < 0) return false;
  timeval tv{0, 800 * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  size_t sent = 0;
  while (sent < kProbeRequest.size()) {
    ssize_t n = ::send(fd, kProbeRequest.data() + sent, kProbeRequest.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  std::string reply;
  char buf[8192];
  while (reply.size() < 8192) {
    ssize_t n = ::recv(fd, buf, 8192 - reply.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!valid_utf8(reply)) return false;
  return reply.find("\"ok\":true") != std::string::npos && reply.find("\"pid\"") != std::string::npos;
}

uint16_t choose_sidecar_port(const PortRange& range) {
  if (port_binds(range.preferred)) return range.preferred;
  if (probe_existing_sidecar(range.preferred)) return range.preferred;
  for (uint32_t port = range.first_alt; port <= range.last_alt; ++port) {
    if (port_binds(static_cast<uint16_t>(port))) return static_cast<uint16_t>(port);
  }
  return range.first_alt;
}

std::vector<std::string> sidecar_args(const std::optional<std::string>& node_options, const std::string& script) {
  std::vector<std::string> args{"--expose-gc"};
  if (!(node_options && node_options->find("max-old-space-size") != std::string::npos)) {
    args.emplace_back("--max-old-space-size=4096");
  }
  args.push_back(script);
  return args;
}

SpawnResult spawn_sidecar(const std::string& node, const fs::path& script, uint16_t port,
                          const paths::RuntimePath& log_path) {
  paths::ensure_parent_dir(log_path.path);
  int log_fd = paths::open_runtime_file(log_path, O_WRONLY | O_APPEND | O_CREAT, 0666);
  int out_fd = log_fd >= 0 ? fcntl(log_fd, F_DUPFD_CLOEXEC, 3) : -1;
  int err_fd = log_fd >= 0 ? fcntl(log_fd, F_DUPFD_CLOEXEC, 3) : -1;

  log::info("spawning sidecar: node=" + node + " server=" + script.string() + " port=" + std::to_string(port) +
            " log=" + log_path.path.string());

  SpawnOptions options;
  options.program = node;
  options.args = sidecar_args(host::env_utf8("NODE_OPTIONS"), script.string());
  options.env = environment_with({"PORT=" + std::to_string(port), "HOST=127.0.0.1", "QUENK_SIDECAR=1",
                                  "QUENK_PARENT_PID=" + std::to_string(getpid())});
  options.stdout_fd = out_fd;
  options.stderr_fd = err_fd;
  options.stdout_to_null = out_fd < 0;
  options.stderr_to_null = err_fd < 0;
  auto [child, error] = ChildProcess::spawn(options);
  for (int fd : {log_fd, out_fd, err_fd}) {
    if (fd >= 0) ::close(fd);
  }
  SpawnResult result;
  if (!child) {
    result.error = "node spawn failed (node=" + node + "): " + error;
    return result;
  }
  result.child = std::move(child);
  return result;
}

std::optional<std::string> wait_for_sidecar(uint16_t port, std::chrono::milliseconds deadline) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return std::string("sidecar probe client init failed: ") + "could not create the HTTP client";
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api/sidecar/hello";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 1000L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");  // loopback only, whatever the proxy settings say
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, open_cloexec_socket);
  const auto until = std::chrono::steady_clock::now() + deadline;
  std::optional<std::string> failure;
  for (;;) {
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK && curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
        status >= 200 && status <= 299) {
      break;
    }
    if (std::chrono::steady_clock::now() > until) {
      failure = "sidecar did not become ready on :" + std::to_string(port) + " within 5s";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  curl_easy_cleanup(curl);
  return failure;
}

StartResult start_sidecar(const StartOptions& options) {
  StartResult result;
  result.sidecar = std::make_shared<Sidecar>();
  auto fail = [&](std::string text) {
    log::error("sidecar failed to start: " + text);
    result.error = std::move(text);
    return result;
  };
  std::optional<fs::path> script =
      options.find_server ? options.find_server() : find_server_js(ServerSearch::from_process());
  if (!script) return fail("server.js not found (dev path) \u2014 set QUENK_SERVER_JS or run from repo");
  std::optional<std::string> node = options.find_node ? options.find_node() : node::find_node_binary();
  if (!node) return fail("node binary not found \u2014 install Node 22+ or set PATH");
  const uint16_t port = choose_sidecar_port(options.ports);
  const paths::RuntimePath log_path =
      options.log_path ? *options.log_path : paths::runtime_file(paths::RuntimeFile::sidecar_log);
  SpawnResult spawned = spawn_sidecar(*node, *script, port, log_path);
  if (!spawned.child) return fail(spawned.error);
  if (auto error = wait_for_sidecar(port, options.ready_deadline)) {
    // Left to run on its own; the reaper still collects it when it ends.
    spawned.child->release();
    return fail(*error);
  }
  log::info("sidecar ready on port " + std::to_string(port) + " from " + script->string());
  result.sidecar->child = std::move(spawned.child);
  result.sidecar->port = port;
  return result;
}

StartResult start_sidecar() { return start_sidecar(StartOptions{}); }

}  // namespace quenk::sidecar
