// The program as the process tests run it: the same start-up as the
// shipped one, except that the sidecar goes to a loopback port the kernel
// reports free, so test runs beside each other (or beside a running
// Quenkdesk) never share a sidecar.
// Options: --tray-library NAME (repeatable) tries these indicator libraries
// for the tray instead of the usual ones (a missing name: no tray);
// --ready-poll-ms N pauses N ms between the sidecar's readiness tries (the
// start-up bench compares the former pause with today's);
// --ready-deadline-ms N gives the sidecar N ms to answer instead of 5 s (a
// stand-in sidecar that waits for its test);
// --fail-setup TEXT makes the set-up step fail with TEXT;
// --throw-in-setup TEXT makes it throw an exception with TEXT;
// --page-script FILE runs that script at the start of every page the main
// window loads (tests/process/lib/window.mjs drives the window with it).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "app/startup.hpp"
#include "shell/main_window.hpp"

namespace {

uint16_t free_loopback_port() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

}  // namespace

int main(int argc, char** argv) {
  quenk::StartupOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--tray-library") == 0 && i + 1 < argc) {
      options.tray_libraries.push_back(argv[++i]);
    } else if (std::strcmp(argv[i], "--fail-setup") == 0 && i + 1 < argc) {
      options.replace_setup = [text = std::string(argv[++i])]() -> std::optional<std::string> {
        return text;
      };
    } else if (std::strcmp(argv[i], "--throw-in-setup") == 0 && i + 1 < argc) {
      options.replace_setup = [text = std::string(argv[++i])]() -> std::optional<std::string> {
        throw std::runtime_error(text);
      };
    } else if (std::strcmp(argv[i], "--page-script") == 0 && i + 1 < argc) {
      std::ifstream in(argv[++i]);
      if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[i]);
        return 2;
      }
      std::ostringstream text;
      text << in.rdbuf();
      quenk::shell::set_main_window_extra_script(text.str());
    } else if (std::strcmp(argv[i], "--ready-poll-ms") == 0 && i + 1 < argc) {
      options.sidecar_ready_poll = std::chrono::milliseconds(std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--ready-deadline-ms") == 0 && i + 1 < argc) {
      options.sidecar_ready_deadline = std::chrono::milliseconds(std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  const uint16_t port = free_loopback_port();
  if (port == 0) {
    std::fprintf(stderr, "no free loopback port for the sidecar\n");
    return 1;
  }
  options.sidecar_ports = {port, port, port};
  return quenk::run(options);
}
