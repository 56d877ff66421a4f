#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>

#include <sstream>

#include "base/crash_hook.hpp"
#include "app/sidecar_launcher.hpp"
#include "startup_test_support.hpp"

namespace quenk::sidecar {
namespace {

using testing::FakeServer;
using testing::LogCapture;
using testing::ScopedEnv;
using testing::TempDir;
using testing::read_file;
using testing::write_file;

// A stand-in for Node.js: records its arguments, the sidecar variables,
// whether descriptor 50 leaked in, and its ignored-signal mask.
const char* kFakeNode = R"(#!/bin/sh
echo "run"
for a in "$@"; do echo "arg=$a"; done
env | grep -E '^(PORT|HOST|QUENK_SIDECAR|QUENK_PARENT_PID|NODE_OPTIONS)=' | sort
[ -e /proc/$$/fd/50 ] && echo "leaked=50"
grep '^SigIgn:' /proc/$$/status
echo "to-stderr" >&2
)";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(SidecarSpawn, ArgumentsEnvironmentAndAppendedLog) {
  install_crash_hook();  // ignores SIGPIPE here: the child must get it back
  TempDir dir;
  const auto node = dir / "bin" / "fake-node";
  write_file(node, kFakeNode, true);
  const auto script = dir / "srv" / "server.js";
  write_file(script, "// not run\n");
  const paths::RuntimePath log{dir / "logs" / "sidecar.log", false};
  write_file(log.path, "earlier run\n");

  // A descriptor without close-on-exec must not reach the child.
  int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);
  ASSERT_EQ(dup2(stray, 50), 50);
  ::close(stray);

  struct Case {
    std::optional<std::string> node_options;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {std::nullopt, {"--expose-gc", "--max-old-space-size=4096", script.string()}},
      {"--trace-warnings", {"--expose-gc", "--max-old-space-size=4096", script.string()}},
      {"--max-old-space-size=100", {"--expose-gc", script.string()}},
  };
  std::string expected_log = "earlier run\n";
  for (const auto& c : cases) {
    ScopedEnv env("NODE_OPTIONS", c.node_options);
    ScopedEnv port_env("PORT", "9999");  // replaced, not doubled
    SpawnResult r = spawn_sidecar(node.string(), script, 4321, log);
    ASSERT_TRUE(r.child) << r.error;
    EXPECT_EQ(r.child->wait(), 0);
    expected_log += "run\n";
    for (const auto& a : c.args) expected_log += "arg=" + a + "\n";
    expected_log += "HOST=127.0.0.1\n";
    if (c.node_options) expected_log += "NODE_OPTIONS=" + *c.node_options + "\n";
    expected_log += "PORT=4321\nQUENK_PARENT_PID=" + std::to_string(getpid()) + "\nQUENK_SIDECAR=1\n";
    // SigIgn line, then stderr
    const auto lines = lines_of(read_file(log.path));
    ASSERT_GE(lines.size(), 2u);
    const std::string sigign = lines[lines.size() - 2];
    ASSERT_EQ(sigign.rfind("SigIgn:", 0), 0u) << sigign;
    unsigned long long mask = std::stoull(sigign.substr(7), nullptr, 16);
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << "SIGPIPE is back at its default in the child";
    expected_log += sigign + "\nto-stderr\n";
    EXPECT_EQ(read_file(log.path), expected_log);
  }
  ::close(50);
}

TEST(SidecarSpawn, FailuresGiveTheirTexts) {
  TempDir dir;
  const paths::RuntimePath log{dir / "sidecar.log", false};
  SpawnResult r = spawn_sidecar((dir / "no-such-node").string(), dir / "server.js", 3030, log);
  EXPECT_FALSE(r.child);
  EXPECT_EQ(r.error, "node spawn failed (node=" + (dir / "no-such-node").string() + "): No such file or directory");

  // A log that cannot be opened sends the output to the null device.
  const auto node = dir / "fake-node";
  write_file(node, "#!/bin/sh\necho hi\n", true);
  const paths::RuntimePath blocked{dir / "is-a-folder", false};
  std::filesystem::create_directories(blocked.path);
  SpawnResult quiet = spawn_sidecar(node.string(), dir / "server.js", 3030, blocked);
  ASSERT_TRUE(quiet.child) << quiet.error;
  EXPECT_EQ(quiet.child->wait(), 0);
}

TEST(SidecarSpawn, ArgumentsTable) {
  struct Case {
    std::optional<std::string> node_options;
    bool heap_flag;
  };
  const Case cases[] = {
      {std::nullopt, true},
      {"", true},
      {"--inspect", true},
      {"--max-old-space-size=8192", false},
      {"--foo --max-old-space-size=1 --bar", false},
  };
  for (const auto& c : cases) {
    auto args = sidecar_args(c.node_options, "/s.js");
    std::vector<std::string> expected{"--expose-gc"};
    if (c.heap_flag) expected.push_back("--max-old-space-size=4096");
    expected.push_back("/s.js");
    EXPECT_EQ(args, expected);
  }
}

TEST(SidecarWait, ReadyOnTwoHundredsAndFailsWithTheText) {
  {
    FakeServer ready(0, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(ready.ok());
    EXPECT_EQ(wait_for_sidecar(ready.port()), std::nullopt);
    EXPECT_EQ(ready.requests().at(0).rfind("GET /api/sidecar/hello HTTP/1.1\r\n", 0), 0u);
  }
  {
    FakeServer failing(0, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(failing.ok());
    auto error = wait_for_sidecar(failing.port(), std::chrono::milliseconds(400));
    EXPECT_EQ(error, "sidecar did not become ready on :" + std::to_string(failing.port()) + " within 5s");
    EXPECT_GE(failing.connections(), 2) << "it keeps polling until the deadline";
  }
}

TEST(SidecarWait, IgnoresProxySettingsForLoopback) {
  ScopedEnv proxy("http_proxy", "http://127.0.0.1:9");
  ScopedEnv proxy_upper("HTTP_PROXY", "http://127.0.0.1:9");
  FakeServer ready(0, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
  ASSERT_TRUE(ready.ok());
  EXPECT_EQ(wait_for_sidecar(ready.port(), std::chrono::milliseconds(2000)), std::nullopt);
}

}  // namespace
}  // namespace quenk::sidecar
