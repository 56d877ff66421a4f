// The program as the process tests run it: the same start-up as the
// shipped one, except that the sidecar goes to a loopback port the kernel
// reports free, so test runs beside each other (or beside a running
// Quenkdesk) never share a sidecar.
// Options: --tray-library NAME (repeatable) tries these indicator libraries
// for the tray instead of the usual ones (a missing name: no tray);
// --ready-poll-ms N pauses N ms between the sidecar's readiness tries (the
// start-up bench compares the former pause with today's);
// --ready-deadline-ms N gives the sidecar N ms to answer instead of 30 s (a
// stand-in sidecar that waits for its test);
// --fail-setup TEXT makes the set-up step fail with TEXT;
// --throw-in-setup TEXT makes it throw an exception with TEXT;
// --page-script FILE runs that script at the start of every page the main
// window loads;
// --driver runs script jobs in the main window's page for the test
// (tests/process/lib/window.mjs): each line on the standard input is
// "<id> <base64 of a function body>"; the body runs through the web view's
// own call (as the application's code, outside the page's
// Content-Security-Policy, whose eval and connect rules a page script would
// meet) and its resolved text value comes back on the standard output as
// "driver-result <id> ok <text>", a failure as
// "driver-result <id> fail <base64 of the message>".
#include <arpa/inet.h>
#include <gio/gio.h>
#include <glib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "app/startup.hpp"
#include "shell/main_window.hpp"
#include "shell/windows.hpp"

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

void driver_reply(const std::string& id, bool ok, const std::string& text) {
  std::string line = "driver-result " + id + (ok ? " ok " : " fail ");
  if (ok) {
    line += text;
  } else {
    g_autofree gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(text.data()), text.size());
    line += encoded;
  }
  line += "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void driver_job_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::string> id(static_cast<std::string*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    driver_reply(*id, false, error ? error->message : "no value");
    return;
  }
  if (!jsc_value_is_string(value)) {
    driver_reply(*id, false, "the job gave no text");
    return;
  }
  g_autofree gchar* text = jsc_value_to_string(value);
  driver_reply(*id, true, text);
}

gboolean driver_read(GIOChannel* channel, GIOCondition, gpointer) {
  g_autofree gchar* line = nullptr;
  gsize length = 0;
  const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
  if (status == G_IO_STATUS_AGAIN) return G_SOURCE_CONTINUE;
  if (status != G_IO_STATUS_NORMAL) return G_SOURCE_REMOVE;  // the test has gone
  std::string text(line, length);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const auto space = text.find(' ');
  if (space == std::string::npos) return G_SOURCE_CONTINUE;
  const std::string id = text.substr(0, space);
  gsize body_length = 0;
  g_autofree guchar* body = g_base64_decode(text.c_str() + space + 1, &body_length);
  quenk::shell::Window* w = quenk::shell::find_window(quenk::shell::kMainWindowLabel);
  if (!w || !w->web_view()) {
    driver_reply(id, false, "no main window yet");
    return G_SOURCE_CONTINUE;
  }
  webkit_web_view_call_async_javascript_function(w->web_view(), reinterpret_cast<const gchar*>(body),
                                                 static_cast<gssize>(body_length), nullptr, nullptr, nullptr,
                                                 nullptr, driver_job_done, new std::string(id));
  return G_SOURCE_CONTINUE;
}

void start_driver() {
  GIOChannel* channel = g_io_channel_unix_new(0);
  g_io_channel_set_encoding(channel, nullptr, nullptr);
  g_io_add_watch(channel, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), driver_read, nullptr);
  g_io_channel_unref(channel);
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
    } else if (std::strcmp(argv[i], "--driver") == 0) {
      start_driver();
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
