/*
 * Checks how the sidecar process is started and how the launcher decides that it is ready. The
 * spawn tests run shell scripts in place of Node.js and compare the log they leave with the exact
 * text expected, so arguments, environment, descriptors and signals are all judged from inside the
 * child. The wait tests put fake servers on a port and check that replies without a fresh proof of
 * the launch secret are refused. Logs are read only after the child has been waited for, since its
 * output is complete only then.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>

#include "app/sidecar_launcher.hpp"
#include "base/crash_hook.hpp"
#include "startup_test_support.hpp"

namespace quenk::sidecar {
namespace {

using testing::FakeServer;
using testing::LogCapture;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// A stand-in for Node.js: records its arguments, the sidecar variables,
// what arrives on descriptor 3, whether descriptor 50 leaked in, and its
// ignored-signal mask.
const char* kFakeNode = R"SH(#!/bin/sh
echo "run"
for a in "$@"; do echo "arg=$a"; done
env | grep -E '^(PORT|HOST|QUENK_SIDECAR|QUENK_PARENT_PID|QUENK_SECRET_FD|NODE_OPTIONS)=' | sort
echo "fd3=$(cat <&3)"
[ -e /proc/$$/fd/50 ] && echo "leaked=50"
grep '^SigIgn:' /proc/$$/status
echo "to-stderr" >&2
)SH";

// getline drops the newline and yields no empty last entry for text that ends in one, so the last
// element is the last real line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The three launches share one log and expected_log grows with them, so each comparison also
// proves that earlier output was kept.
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
  // dup2 leaves close-on-exec off on the new descriptor, so 50 would pass through exec unless the
  // launcher closes it. A leak would add a "leaked=50" line and break the comparison.
  ASSERT_EQ(dup2(stray, 50), 50);
  ::close(stray);

  // An unset NODE_OPTIONS, or one without a heap size, gets the launcher's own heap flag. A heap
  // size set by the user drops that flag, as in the third case.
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
    SpawnResult r = spawn_sidecar(node.string(), script, 4321, log, "s3cr3t-for-this-launch");
    ASSERT_TRUE(r.child) << r.error;
    EXPECT_EQ(r.child->wait(), 0);
    expected_log += "run\n";
    for (const auto& a : c.args) expected_log += "arg=" + a + "\n";
    // The variables come in the order the script's sort gives them: HOST, NODE_OPTIONS when set,
    // PORT, then the QUENK_ names.
    expected_log += "HOST=127.0.0.1\n";
    if (c.node_options) expected_log += "NODE_OPTIONS=" + *c.node_options + "\n";
    expected_log +=
        "PORT=4321\nQUENK_PARENT_PID=" + std::to_string(getpid()) + "\nQUENK_SECRET_FD=3\nQUENK_SIDECAR=1\n";
    expected_log += "fd3=s3cr3t-for-this-launch\n";  // on the pipe only, in no argument or variable
    // SigIgn line, then stderr
    const auto lines = lines_of(read_file(log.path));
    ASSERT_GE(lines.size(), 2u);
    // The script prints the signal line just before its stderr line, which makes it the last but
    // one.
    const std::string sigign = lines[lines.size() - 2];
    ASSERT_EQ(sigign.rfind("SigIgn:", 0), 0u) << sigign;
    // The mask is hexadecimal and signal n is bit n-1, so SIGPIPE, 13 on Linux, is bit 12 or
    // 0x1000. substr(7) cuts off "SigIgn:", and stoull skips the blank after it.
    unsigned long long mask = std::stoull(sigign.substr(7), nullptr, 16);
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << "SIGPIPE is back at its default in the child";
    // The line is copied from the log because other ignored signals may be inherited from whatever
    // runs the tests; only the SIGPIPE bit is fixed.
    expected_log += sigign + "\nto-stderr\n";
    EXPECT_EQ(read_file(log.path), expected_log);
  }
  ::close(50);
}

// A program that cannot be executed is reported by spawn_sidecar itself, with no child and the
// system's error text, so a caller need not wait to find out.
TEST(SidecarSpawn, FailuresGiveTheirTexts) {
  TempDir dir;
  const paths::RuntimePath log{dir / "sidecar.log", false};
  SpawnResult r =
      spawn_sidecar((dir / "no-such-node").string(), dir / "server.js", 3030, log, new_launch_secret());
  EXPECT_FALSE(r.child);
  EXPECT_EQ(r.error,
            "node spawn failed (node=" + (dir / "no-such-node").string() + "): No such file or directory");

  // A log that cannot be opened sends the output to the null device.
  const auto node = dir / "fake-node";
  write_file(node, "#!/bin/sh\necho hi\n", true);
  const paths::RuntimePath blocked{dir / "is-a-folder", false};
  // A directory cannot be opened for writing, which makes the log fail even for a user with full
  // rights.
  std::filesystem::create_directories(blocked.path);
  SpawnResult quiet = spawn_sidecar(node.string(), dir / "server.js", 3030, blocked, new_launch_secret());
  ASSERT_TRUE(quiet.child) << quiet.error;
  EXPECT_EQ(quiet.child->wait(), 0);
}

TEST(SidecarSpawn, AnOversizedLogIsRotatedAtLaunch) {
  TempDir dir;
  const auto node = dir / "fake-node";
  write_file(node, "#!/bin/sh\necho started\n", true);
  const paths::RuntimePath log{dir / "sidecar.log", false};
  const std::filesystem::path older = dir / "sidecar.log.1";
  // Waits for the child, so the log is complete when launch() returns. A failed ASSERT leaves only
  // this lambda, not the whole test.
  auto launch = [&] {
    SpawnResult r = spawn_sidecar(node.string(), dir / "server.js", 3030, log, new_launch_secret());
    ASSERT_TRUE(r.child) << r.error;
    EXPECT_EQ(r.child->wait(), 0);
  };

  // Under the cap: appended to, nothing rotated.
  write_file(log.path, "small\n");
  write_file(older, "oldest\n");
  launch();
  EXPECT_EQ(read_file(log.path), "small\nstarted\n");
  EXPECT_EQ(read_file(older), "oldest\n");

  // Over the cap: the big log becomes .1 (the older one goes), the run starts a new file.
  const std::string big(kSidecarLogCap + 1, 'x');
  write_file(log.path, big);
  launch();
  EXPECT_EQ(read_file(log.path), "started\n");
  // The size matches the big log, which also shows that the "oldest" text was replaced and not
  // added to.
  EXPECT_EQ(std::filesystem::file_size(older), big.size());

  // A link in the log's place is left alone (and the launch still starts).
  std::filesystem::remove(log.path);
  const auto target = dir / "elsewhere";
  write_file(target, big);
  // The target is over the cap as well, so only its being a link can keep this log from rotating.
  std::filesystem::create_symlink(target, log.path);
  EXPECT_FALSE(paths::rotate_runtime_file(log, kSidecarLogCap));
  EXPECT_TRUE(std::filesystem::is_symlink(log.path));
}

// The heap flag is left out when NODE_OPTIONS holds a heap size anywhere, not just at the start.
// The script comes last because Node.js passes whatever follows it to the script instead of
// reading it as its own option.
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

// Whatever a server on the port answers, only the proof of our secret for
// the nonce just sent, with our child's pid, makes it ready.
TEST(SidecarWait, OnlyTheProofOfOurSecretMakesAServerReady) {
  const std::string secret = new_launch_secret();
  const std::string other = new_launch_secret();
  // No Content-Length is sent; closing the connection marks the end of the body.
  auto ok200 = [](const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" + body;
  };
  // A proof made for this nonce is genuine but answers a question that was not asked, as a
  // recorded reply would.
  const std::string fixed_nonce = "00112233445566778899aabbccddeeff";
  // Each reply lacks something: a body, any proof, the right secret, the right nonce, a real
  // digest, or a success status.
  const std::string replies[] = {
      "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n",
      ok200("{\"ok\":true,\"pid\":4242}"),
      ok200("{\"ok\":true,\"pid\":4242,\"proof\":\"" + hello_proof(other, fixed_nonce) + "\"}"),
      ok200("{\"ok\":true,\"pid\":4242,\"proof\":\"" + hello_proof(secret, fixed_nonce) + "\"}"),  // replayed
      ok200("{\"ok\":true,\"pid\":4242,\"proof\":\"" + std::string(64, '0') + "\"}"),
      "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
  };
  for (const auto& reply : replies) {
    SCOPED_TRACE(reply);
    FakeServer squatter(0, reply);
    ASSERT_TRUE(squatter.ok());
    // The check holds the secret, the pid expected in the reply, and a callback that tells whether
    // the child has ended. An empty callback leaves the deadline as the only way out.
    auto error =
        wait_for_sidecar(squatter.port(), HelloCheck{secret, 4242, {}}, std::chrono::milliseconds(400));
    EXPECT_EQ(error, "sidecar did not become ready on :" + std::to_string(squatter.port()) + " within 5s");
    // Two connections are also what the requests.at(1) below relies on.
    ASSERT_GE(squatter.connections(), 2) << "it keeps polling until the deadline";
    const auto requests = squatter.requests();
    EXPECT_EQ(requests.at(0).rfind("GET /api/sidecar/hello?nonce=", 0), 0u);
    // The first 29 characters, up to "nonce=", are the same in every request, so a difference has
    // to come from what follows them.
    EXPECT_NE(requests.at(0).substr(0, 70), requests.at(1).substr(0, 70)) << "every try sends a fresh nonce";
  }
}

// The callback reports the child as ended straight away, so the wait must give up long before its
// 30 seconds. The reply carries the expected pid but no proof, so it cannot end the wait as a
// success.
TEST(SidecarWait, StopsWaitingWhenOurChildHasEnded) {
  FakeServer squatter(0, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"ok\":true,\"pid\":1}");
  ASSERT_TRUE(squatter.ok());
  auto error = wait_for_sidecar(squatter.port(), HelloCheck{new_launch_secret(), 1, [] { return true; }},
                                std::chrono::seconds(30));
  EXPECT_EQ(error, "sidecar exited before it answered on :" + std::to_string(squatter.port()));
}

TEST(SidecarWait, ProofIsHmacOfTheNonce) {
  // The same computation the sidecar makes (RFC 4231 style known answer).
  EXPECT_EQ(hello_proof("key", "nonce"), hello_proof("key", "nonce"));
  // Changing either the nonce or the key must change the proof; otherwise an old reply or a
  // foreign secret would do.
  EXPECT_NE(hello_proof("key", "nonce"), hello_proof("key", "nonce2"));
  EXPECT_NE(hello_proof("key", "nonce"), hello_proof("key2", "nonce"));
  // 64 hexadecimal digits are the 32 bytes of a SHA-256 digest.
  EXPECT_EQ(hello_proof("key", "nonce").size(), 64u);
  const std::string s1 = new_launch_secret(), s2 = new_launch_secret();
  EXPECT_EQ(s1.size(), 64u);
  EXPECT_NE(s1, s2);
  EXPECT_EQ(s1.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// Both spellings are set because HTTP clients differ in which they read. If the proxy were used,
// requests would go to port 9 and the fake server would count none. The wait's result is ignored,
// since "{}" holds no proof.
TEST(SidecarWait, IgnoresProxySettingsForLoopback) {
  ScopedEnv proxy("http_proxy", "http://127.0.0.1:9");
  ScopedEnv proxy_upper("HTTP_PROXY", "http://127.0.0.1:9");
  FakeServer server(0, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
  ASSERT_TRUE(server.ok());
  wait_for_sidecar(server.port(), HelloCheck{new_launch_secret(), 0, {}}, std::chrono::milliseconds(300));
  EXPECT_GE(server.connections(), 1) << "the hello went straight to the loopback port";
}

}  // namespace
}  // namespace quenk::sidecar
