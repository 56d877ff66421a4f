#pragma once
// The scripted HTTPS fake (tests/fakes/fake_https_server.py) driven from a
// GoogleTest: started on 127.0.0.1 with a CA made at test time, scripted per
// test, its request log read back, stopped with the fixture.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "startup_test_support.hpp"

extern char** environ;

namespace quenk::testing {

class FakeHttps {
 public:
  // `names`: extra host names the certificate holds. The CA and the
  // certificate are made once per test process and shared by its fakes.
  explicit FakeHttps(std::vector<std::string> names = {}) {
    static TempDir shared_certs;
    certs_ = names.empty() ? shared_certs.path() : dir_.path();
    script(nlohmann::json::object());
    int out[2];
    if (pipe(out) != 0) return;
    // Debian's own interpreter when present: version-manager shims start slowly.
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    std::vector<std::string> args = {
        python,    std::string(QUENK_SOURCE_DIR) + "/tests/fakes/fake_https_server.py",
        "--dir",   dir_.path().string(),
        "--certs", certs_.string()};
    for (const auto& n : names) args.insert(args.end(), {"--name", n});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    if (posix_spawnp(&pid_, python.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    char line[128] = {0};
    if (f && std::fgets(line, sizeof line, f)) std::sscanf(line, "PORT %d", &port_);
    if (f) std::fclose(f);
  }
  ~FakeHttps() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int st = 0;
      waitpid(pid_, &st, 0);
    }
  }
  FakeHttps(const FakeHttps&) = delete;
  FakeHttps& operator=(const FakeHttps&) = delete;

  int port() const { return port_; }
  std::string ca_file() const { return (certs_ / "ca.pem").string(); }
  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }

  // {"GET /path": [step, ...], ...}; see the server's own description.
  void script(const nlohmann::json& routes) {
    write_file(dir_.path() / "script.json.new", nlohmann::json{{"routes", routes}}.dump());
    std::filesystem::rename(dir_.path() / "script.json.new", dir_.path() / "script.json");
  }

  // Every request so far, in arrival order.
  std::vector<nlohmann::json> log() const {
    std::vector<nlohmann::json> out;
    std::string text = read_file(dir_.path() / "requests.jsonl");
    size_t pos = 0;
    while (pos < text.size()) {
      size_t nl = text.find('\n', pos);
      if (nl == std::string::npos) break;
      out.push_back(nlohmann::json::parse(text.substr(pos, nl - pos)));
      pos = nl + 1;
    }
    return out;
  }
  // "GET /path" per logged request.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& r : log())
      out.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>());
    return out;
  }
  // The value of a header of one logged request ("" when absent).
  static std::string header(const nlohmann::json& request, const std::string& name) {
    for (const auto& h : request["headers"]) {
      std::string k = h[0];
      if (strcasecmp(k.c_str(), name.c_str()) == 0) return h[1];
    }
    return "";
  }

 private:
  TempDir dir_;
  std::filesystem::path certs_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace quenk::testing
