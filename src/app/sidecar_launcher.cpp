/*
 * Finds the server script and a Node.js, starts the script on a free loopback port and waits until
 * it proves that it is the child just started. Each attempt makes a new secret, passes it to the
 * child through a pipe, and then sends nonces over HTTP; only a holder of the secret can return
 * the matching HMAC. Only after such an answer does the child, with its port and secret, move into
 * the shared Sidecar. An attempt that fails stops its child first, and only a port found occupied
 * afterwards leads to another attempt.
 */
#include "app/sidecar_launcher.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/node_discovery.hpp"
#include "base/crash_hook.hpp"
#include "base/host_checks.hpp"
#include "base/log.hpp"

namespace fs = std::filesystem;

namespace quenk::sidecar {
namespace {

using host::path_exists;
using host::valid_utf8;

// Reads the whole file before searching, so a match cannot be lost across two reads. A file that
// cannot be opened or read, or is not valid UTF-8, counts as not containing the text.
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

// Order is preference: within a folder the bundle is taken before the plain script.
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
  // Non-blocking from the start, because a blocking connect would ignore timeout_ms.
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
    // Poll reports a socket writable when the connection fails as well as when it succeeds;
    // SO_ERROR tells the two apart. A ready value of 0 means the time ran out.
    if (ready <= 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      ::close(fd);
      return -1;
    }
  }
  // Blocking mode returns so that the receive timeout set by the caller takes effect; a
  // non-blocking recv would return at once instead.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Stands in for curl's own socket call to add close-on-exec, which keeps the probe's connection
// from leaking into a program started meanwhile.
curl_socket_t open_cloexec_socket(void*, curlsocktype, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

constexpr size_t kMaxHelloBody = 8192;

size_t collect_body(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  const size_t n = size * count;
  // Accepting fewer bytes than offered makes curl end the transfer with a write error, so
  // wait_for_sidecar treats an oversized answer as a failed try.
  if (body->size() + n > kMaxHelloBody) return 0;  // a hello is small; stop reading
  body->append(data, n);
  return n;
}

bool sodium_ready() {
  // The static runs sodium_init once, even with several threads calling. Its result is 0 on the
  // first success and 1 when already initialised, so only negative values are failures.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

std::string to_hex(const unsigned char* bytes, size_t n) {
  // sodium_bin2hex also writes a terminating zero, hence the extra byte, which is cut off again
  // below: 32 bytes need 65 characters of room and give a text of 64.
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes, n);
  out.resize(n * 2);
  return out;
}

std::string random_hex(size_t bytes) {
  if (!sodium_ready()) QUENK_PANIC("no source of random numbers for the launch secret");
  std::vector<unsigned char> buf(bytes);
  randombytes_buf(buf.data(), buf.size());
  return to_hex(buf.data(), buf.size());
}

// True when a hello body shows `check`: "ok":true, our child's pid and the
// proof for `nonce`. The proof is compared in constant time.
bool hello_passes(const std::string& body, const HelloCheck& check, const std::string& nonce) {
  // With exceptions turned off, malformed JSON yields a discarded value, which is not an object
  // and fails the next test.
  nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
  if (!doc.is_object()) return false;
  auto ok = doc.find("ok");
  auto pid = doc.find("pid");
  auto proof = doc.find("proof");
  if (ok == doc.end() || !ok->is_boolean() || !ok->get<bool>()) return false;
  // A check.pid of 0 skips the pid comparison; the proof is still required.
  if (check.pid != 0 && (pid == doc.end() || !pid->is_number_integer() || pid->get<int64_t>() != check.pid)) {
    return false;
  }
  if (proof == doc.end() || !proof->is_string()) return false;
  const std::string want = hello_proof(check.secret, nonce);
  const std::string& got = proof->get_ref<const std::string&>();
  // The lengths must match first, because sodium_memcmp reads want.size() bytes from both texts.
  return got.size() == want.size() && sodium_memcmp(got.data(), want.data(), want.size()) == 0;
}

}  // namespace

ServerSearch ServerSearch::from_process() {
  ServerSearch s;
  s.quenk_server_js = host::env_utf8("QUENK_SERVER_JS");
  s.app_resource_dir = host::env_utf8("APP_RESOURCE_DIR");
  s.exe = host::self_exe();
  return s;
}

// The first existing path wins: the QUENK_SERVER_JS file, the resource folder, the installed
// layouts around the executable, then the development tree. A setting that points at a missing
// file is passed over rather than reported.
std::optional<fs::path> find_server_js(const ServerSearch& search) {
  if (search.quenk_server_js && path_exists(*search.quenk_server_js))
    return fs::path(*search.quenk_server_js);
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
    // For /opt/q/bin/app this tries both script names in /opt/q/Resources, then in
    // /opt/q/bin/resources, then in the lib and share folders of each product name.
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
  // Starts in the executable's own folder and looks at no more than 16 levels.
  for (int depth = 0; depth < 16; ++depth) {
    const fs::path manifest = dir / "package.json";
    if (path_exists(manifest)) {
      bool ours = false, checked = false;
      for (const char* r : {"dist/server.bundle.js", "server.bundle.js", "server.js"}) {
        const fs::path candidate = dir / r;
        if (!path_exists(candidate)) continue;
        // The manifest is read only once a script has been found beside it, and at most once per
        // folder. A folder of another project is skipped and the climb goes on.
        if (!checked) {
          ours = file_contains(manifest, "\"quenkdesk\"");
          checked = true;
        }
        if (ours) return candidate;
      }
    }
    // The parent of the root is the root itself, so without this test the loop would repeat it
    // until the depth limit.
    if (!dir.has_parent_path() || dir.parent_path() == dir) break;
    dir = dir.parent_path();
  }
  return std::nullopt;
}

// Answers for this moment only, since the socket is closed again and another program may take the
// port before the child listens. start_sidecar copes with that by retrying.
bool port_binds(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int one = 1;
  // Without SO_REUSEADDR, connections of an earlier sidecar still in TIME_WAIT could make a free
  // port look occupied.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr = loopback(port);
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 128) == 0;
  ::close(fd);
  return ok;
}

// A loose test on the reply's text that proves nothing about who answers; hello_passes is the
// check tied to our child.
bool probe_existing_sidecar(uint16_t port) {
  int fd = connect_loopback(port, 500);
  if (fd < 0) return false;
  // The 800 ms apply to each recv, not to the whole reply. Reading ends at the peer's close, a
  // timeout or 8192 bytes, and what has arrived by then is judged.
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
  // A server already on a port is never taken for ours, whatever it answers:
  // the next free port is used instead.
  if (port_binds(range.preferred)) return range.preferred;
  // The 32-bit counter lets last_alt be 65535; a 16-bit one would wrap to 0 and the loop would not
  // end.
  for (uint32_t port = range.first_alt; port <= range.last_alt; ++port) {
    if (port_binds(static_cast<uint16_t>(port))) return static_cast<uint16_t>(port);
  }
  // Port 0 means that none was free; start_sidecar turns it into an error.
  return 0;
}

std::string new_launch_secret() { return random_hex(32); }

// The key is the secret's text as it stands, not the bytes its hex digits encode, and the message
// is the prefix followed by the nonce. The sidecar must compute exactly the same, down to
// lower-case hex, or no launch will succeed.
std::string hello_proof(std::string_view secret, std::string_view nonce) {
  if (!sodium_ready()) QUENK_PANIC("no HMAC for the sidecar hello");
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(secret.data()), secret.size());
  const std::string message = "quenk-hello:" + std::string(nonce);
  crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(message.data()), message.size());
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_final(&st, mac);
  return to_hex(mac, sizeof mac);
}

std::vector<std::string> sidecar_args(const std::optional<std::string>& node_options,
                                      const std::string& script) {
  std::vector<std::string> args{"--expose-gc"};
  // A heap limit already present in NODE_OPTIONS is respected, because a command-line flag would
  // override it.
  if (!(node_options && node_options->find("max-old-space-size") != std::string::npos)) {
    args.emplace_back("--max-old-space-size=4096");
  }
  // The script goes last: Node.js hands whatever follows it to the script instead of reading it as
  // its own option.
  args.push_back(script);
  return args;
}

// Returns either a running child or an error text. A started process is not yet a ready one;
// wait_for_sidecar establishes that.
SpawnResult spawn_sidecar(const std::string& node, const fs::path& script, uint16_t port,
                          const paths::RuntimePath& log_path, const std::string& secret) {
  paths::ensure_runtime_dir(log_path);
  // The sidecar appends to its log for the whole run and bounds what the
  // page can make it write (its page reports); the log itself is bounded
  // here, once per launch.
  paths::rotate_runtime_file(log_path, kSidecarLogCap);
  int log_fd = paths::open_runtime_file(log_path, O_WRONLY | O_APPEND | O_CREAT);
  // Each output stream gets its own descriptor numbered 3 or higher, so neither can land on a
  // standard stream's number.
  int out_fd = log_fd >= 0 ? fcntl(log_fd, F_DUPFD_CLOEXEC, 3) : -1;
  int err_fd = log_fd >= 0 ? fcntl(log_fd, F_DUPFD_CLOEXEC, 3) : -1;

  log::info("spawning sidecar: node=" + node + " server=" + script.string() +
            " port=" + std::to_string(port) + " log=" + log_path.path.string());

  // The secret goes into a pipe whose reading end becomes the child's
  // descriptor 3; it fits the pipe's buffer, so it is written before the
  // start and the writing end is closed (the child reads to the end).
  int secret_pipe[2] = {-1, -1};
  SpawnResult result;
  if (::pipe2(secret_pipe, O_CLOEXEC) != 0) {
    for (int fd : {log_fd, out_fd, err_fd}) {
      if (fd >= 0) ::close(fd);
    }
    result.error = "node spawn failed (node=" + node + "): " + std::system_category().message(errno);
    return result;
  }
  size_t written = 0;
  while (written < secret.size()) {
    ssize_t n = ::write(secret_pipe[1], secret.data() + written, secret.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  ::close(secret_pipe[1]);

  SpawnOptions options;
  options.program = node;
  options.args = sidecar_args(host::env_utf8("NODE_OPTIONS"), script.string());
  // Only the descriptor's number goes into the environment, not the secret, since a process's
  // environment can be read by other programs of the same user and is inherited by its children.
  options.env = environment_with({"PORT=" + std::to_string(port), "HOST=127.0.0.1", "QUENK_SIDECAR=1",
                                  "QUENK_PARENT_PID=" + std::to_string(getpid()), "QUENK_SECRET_FD=3"});
  options.stdout_fd = out_fd;
  options.stderr_fd = err_fd;
  // A log that cannot be opened does not stop the launch; the output is discarded instead.
  options.stdout_to_null = out_fd < 0;
  options.stderr_to_null = err_fd < 0;
  options.fd3 = secret_pipe[0];
  auto [child, error] = ChildProcess::spawn(options);
  // These are the parent's copies, closed whether or not the spawn succeeded; leaving them open
  // would leak up to four descriptors per attempt.
  for (int fd : {log_fd, out_fd, err_fd, secret_pipe[0]}) {
    if (fd >= 0) ::close(fd);
  }
  if (!child) {
    result.error = "node spawn failed (node=" + node + "): " + error;
    return result;
  }
  result.child = std::move(child);
  return result;
}

// Returns none on success and an error text otherwise. At least one request is made, even with a
// deadline of zero, and a try begun just before the deadline runs to its end, so the wait can
// exceed it by roughly a second plus one interval.
std::optional<std::string> wait_for_sidecar(uint16_t port, const HelloCheck& check,
                                            std::chrono::milliseconds deadline,
                                            std::chrono::milliseconds interval) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr)
    return std::string("sidecar probe client init failed: ") + "could not create the HTTP client";
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/api/sidecar/hello?nonce=";
  std::string body;
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 1000L);
  // Keeps curl from using signals for its timeouts, which matters because this runs on the launch
  // thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");  // loopback only, whatever the proxy settings say
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, open_cloexec_socket);
  const auto until = std::chrono::steady_clock::now() + deadline;
  std::optional<std::string> failure;
  for (;;) {
    // A fresh nonce every time: an answer cannot be replayed.
    const std::string nonce = random_hex(16);
    const std::string url = base + nonce;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // collect_body appends, so leftovers of the previous answer would spoil the JSON of this one.
    body.clear();
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK &&
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status >= 200 &&
        status <= 299 && hello_passes(body, check, nonce)) {
      break;
    }
    // Asked after a failed try and before the deadline, so a dead child or a cancelled launch ends
    // the wait without using up the remaining time.
    if (check.gone && check.gone()) {
      failure = "sidecar exited before it answered on :" + std::to_string(port);
      break;
    }
    if (std::chrono::steady_clock::now() > until) {
      failure = "sidecar did not become ready on :" + std::to_string(port) + " within 5s";
      break;
    }
    std::this_thread::sleep_for(interval);
  }
  curl_easy_cleanup(curl);
  return failure;
}

// The result's sidecar pointer is set even on failure, with no child in it; callers tell the cases
// apart by error. The options' functions replace the real searches when given.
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
  const paths::RuntimePath log_path =
      options.log_path ? *options.log_path : paths::runtime_file(paths::RuntimeFile::sidecar_log);
  auto called_off = [&options] { return options.cancelled && options.cancelled(); };
  auto stop_called_off = [&] {
    log::info("sidecar start stopped: " + std::string(kLaunchCalledOff));
    result.error = std::string(kLaunchCalledOff);
    return result;
  };
  // A port can be taken between the check and the child's listen; the child
  // then ends at once and the next free port is tried (a few times).
  constexpr int attempts = 3;
  std::string last_error;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (called_off()) return stop_called_off();
    uint16_t port = 0;
    // The wanted port is tried on the first attempt only. If it was lost to another program, later
    // attempts choose from the range.
    if (attempt == 0 && options.reuse_port != 0 && port_binds(options.reuse_port)) port = options.reuse_port;
    if (port == 0) port = choose_sidecar_port(options.ports);
    if (port == 0) {
      return fail("no free port for the sidecar on 127.0.0.1 (" + std::to_string(options.ports.preferred) +
                  "-" + std::to_string(options.ports.last_alt) + " are all in use)");
    }
    const std::string secret = new_launch_secret();
    SpawnResult spawned = spawn_sidecar(*node, *script, port, log_path, secret);
    if (!spawned.child) return fail(spawned.error);
    ChildProcess* child = spawned.child.get();
    // The raw pointer stays valid because spawned owns the child throughout the wait. Cancelling
    // counts as gone, which ends the wait early; called_off is asked again below to tell it from a
    // real exit.
    HelloCheck check{secret, child->pid(), [child, called_off] { return child->exited() || called_off(); }};
    if (auto error = wait_for_sidecar(port, check, options.ready_deadline, options.ready_poll)) {
      last_error = *error;
      // A child that never proved itself is of no use (nothing can reach it
      // without its secret): it is stopped, never left holding the port.
      spawned.child->terminate_and_wait(std::chrono::milliseconds(2000));
      if (called_off()) return stop_called_off();
      // Our child has been stopped by now, so a port that still cannot be bound belongs to someone
      // else and another one is worth trying. A free port means the child itself failed, and
      // repeating would not help. The third attempt fails either way.
      if (attempt + 1 < attempts && !port_binds(port)) continue;  // another program took the port
      return fail(last_error);
    }
    log::info("sidecar ready on port " + std::to_string(port) + " from " + script->string());
    result.sidecar->child = std::move(spawned.child);
    result.sidecar->port = port;
    result.sidecar->secret = secret;
    return result;
  }
  return fail(last_error);
}

StartResult start_sidecar() { return start_sidecar(StartOptions{}); }

}  // namespace quenk::sidecar
