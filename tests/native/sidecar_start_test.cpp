/*
 * Runs the whole sidecar start, from finding the script and Node.js to a ready child, and then the
 * exit steps that stop it. Most tests start a small Node.js script that either proves the launch
 * secret, answers without proof or never answers; failures are also provoked by a missing script
 * or program and by one that exits at once. Each test builds a Fixture with its own folder and
 * ports, fills in the finder callbacks and calls start_sidecar directly or through a LaunchThread.
 * The exit steps must run on every sidecar that became ready, or its child would be left to
 * outlive the test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/sidecar_launch_thread.hpp"
#include "app/sidecar_launcher.hpp"
#include "app/startup.hpp"
#include "startup_test_support.hpp"

namespace quenk::sidecar {
namespace {

using testing::free_port_run;
using testing::LogCapture;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// The Node.js the tests run sidecar stand-ins with.
std::string test_node() {
  // An unset or empty variable falls back to plain "node", which leaves the lookup to PATH.
  if (const char* node = std::getenv("QUENK_TEST_NODE"); node && *node) return node;
  return "node";
}

// A minimal sidecar: reads the launch secret from descriptor 3, listens on
// HOST:PORT and answers the hello path with the proof for its nonce.
const char* kHelloServer = R"(
const http = require('node:http');
const crypto = require('node:crypto');
const fs = require('node:fs');
const secret = fs.readFileSync(Number(process.env.QUENK_SECRET_FD), 'utf8');
const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://x');
  const nonce = url.searchParams.get('nonce') || '';
  res.writeHead(url.pathname === '/api/sidecar/hello' ? 200 : 404, { 'Content-Type': 'application/json' });
  const proof = crypto.createHmac('sha256', secret).update('quenk-hello:' + nonce).digest('hex');
  res.end(JSON.stringify({ ok: true, pid: process.pid, proof }));
});
server.listen(Number(process.env.PORT), process.env.HOST, () => console.log('stand-in listening'));
)";

// An old-style server that answers like a sidecar but knows no secret.
const char* kNoProofServer = R"(
const http = require('node:http');
http.createServer((req, res) => {
  res.writeHead(200, { 'Content-Type': 'application/json' });
  res.end(JSON.stringify({ ok: true, pid: process.pid }));
}).listen(Number(process.env.PORT), process.env.HOST);
)";

// Gives a test its own folder, log and run of three free ports. ASSERT macros cannot be used in a
// constructor, so a failed port search shows only as a preferred port of 0, which tests check
// before going on.
struct Fixture {
  TempDir dir;
  PortRange ports;
  StartOptions options;
  Fixture() {
    const uint16_t base = free_port_run(3);
    ports = PortRange{base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2)};
    options.ports = ports;
    options.log_path = paths::RuntimePath{dir / ".quenk" / "sidecar.log", false};
    // Short, for starts that are meant to fail. Tests that need Node.js to come up set a longer
    // deadline.
    options.ready_deadline = std::chrono::milliseconds(600);
  }
};

// Every failure has to look the same to the caller: a sidecar object that exists but has port 0
// and no child, the error text, and the same text in the log.
TEST(SidecarStart, FailuresLeavePortZeroAndTheirText) {
  struct Case {
    const char* name;
    bool script;
    std::optional<std::string> node;  // "<missing>" = a path that does not exist
    std::string expected;             // "{port}" and "{node}" filled in
  };
  const Case cases[] = {
      {"no server script", false, "node",
       "server.js not found (dev path) \u2014 set QUENK_SERVER_JS or run from repo"},
      {"no node", true, std::nullopt, "node binary not found \u2014 install Node 22+ or set PATH"},
      {"spawn failure", true, "<missing>", "node spawn failed (node={node}): No such file or directory"},
      {"child exits at once", true, "<exits>", "sidecar exited before it answered on :{port}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    ASSERT_NE(f.ports.preferred, 0);
    const fs::path script = f.dir / "server.js";
    write_file(script, "process.exit(1)\n");
    // A copy, because the placeholders stand for paths inside this case's own folder, which did
    // not exist when the table was written.
    std::optional<std::string> node = c.node;
    if (node == "<missing>") node = (f.dir / "no-node").string();
    if (node == "<exits>") {
      node = (f.dir / "node-exits").string();
      write_file(*node, "#!/bin/sh\necho 'exiting at once'\nexit 1\n", true);
    }
    // The return type is spelled out because the two returns have different types, which a lambda
    // cannot deduce by itself.
    f.options.find_server = [&]() -> std::optional<fs::path> {
      if (c.script) return script;
      return std::nullopt;
    };
    f.options.find_node = [&] { return node; };
    LogCapture logs;
    StartResult r = start_sidecar(f.options);
    std::string expected = c.expected;
    // Both placeholders are six characters long. The check for npos is needed because replace()
    // throws when given a position past the end.
    if (auto at = expected.find("{port}"); at != std::string::npos) {
      expected.replace(at, 6, std::to_string(f.ports.preferred));
    }
    // node is read only when the text contains "{node}", so the case without a node never
    // dereferences an empty optional.
    if (auto at = expected.find("{node}"); at != std::string::npos) expected.replace(at, 6, *node);
    EXPECT_EQ(r.error, expected);
    ASSERT_TRUE(r.sidecar);
    EXPECT_EQ(r.sidecar->port, 0);
    EXPECT_FALSE(r.sidecar->child);
    EXPECT_FALSE(r.sidecar->ready());
    EXPECT_TRUE(logs.contains("ERROR sidecar failed to start: " + expected));
    if (c.node == "<exits>") {
      // What the child printed before it died stays in the log, where the reason for a failed
      // start can be read.
      EXPECT_NE(read_file(f.dir / ".quenk" / "sidecar.log").find("exiting at once\n"), std::string::npos);
    }
  }
}

TEST(SidecarStart, ReadySidecarIsHeldAndTheExitStepsStopIt) {
  Fixture f;
  ASSERT_NE(f.ports.preferred, 0);
  // Points the home folder at the temporary one, so that the lock removed by the exit steps is the
  // one written below and not the user's own.
  ScopedEnv home("HOME", f.dir.path().string());
  const fs::path script = f.dir / "server.js";
  write_file(script, kHelloServer);
  f.options.find_server = [&] { return std::optional<fs::path>(script); };
  f.options.find_node = [] { return std::optional<std::string>(test_node()); };
  f.options.ready_deadline = std::chrono::seconds(20);  // a loaded machine starts Node slowly
  // The lock names this process as its holder, as it would in a running application.
  write_file(f.dir / ".quenk" / "quenkdesk.lock", std::to_string(getpid()));

  LogCapture logs;
  StartResult r = start_sidecar(f.options);
  ASSERT_EQ(r.error, std::nullopt);
  EXPECT_EQ(r.sidecar->port, f.ports.preferred);
  ASSERT_TRUE(r.sidecar->child_pid().has_value());
  // Copied now because the exit steps empty the child slot, after which the pid could no longer be
  // asked for.
  const pid_t pid = *r.sidecar->child_pid();
  const std::string log_path = (f.dir / ".quenk" / "sidecar.log").string();
  EXPECT_TRUE(logs.contains("INFO spawning sidecar: node=" + test_node() + " server=" + script.string() +
                            " port=" + std::to_string(f.ports.preferred) + " log=" + log_path));
  EXPECT_TRUE(logs.contains("INFO sidecar ready on port " + std::to_string(f.ports.preferred) + " from " +
                            script.string()));

  // The steps share ownership of the sidecar with r, which is why their effect can be checked
  // through r afterwards.
  auto exit_steps = make_exit_steps(r.sidecar);
  exit_steps();
  exit_steps();  // idempotent
  EXPECT_TRUE(logs.contains("INFO killing node sidecar pid=" + std::to_string(pid)));
  EXPECT_FALSE(r.sidecar->child) << "the slot is emptied";
  EXPECT_EQ(r.sidecar->port, f.ports.preferred) << "the port never changes";
  EXPECT_FALSE(fs::exists(f.dir / ".quenk" / "quenkdesk.lock"));
  // Signal 0 sends nothing and only asks whether the process exists. A killed child that nobody
  // waited for would still answer 0, so a failure here proves that it was reaped too.
  EXPECT_NE(::kill(pid, 0), 0) << "killed and reaped, no zombie left";
  EXPECT_NE(read_file(log_path).find("stand-in listening"), std::string::npos);
}

// A server squatting on the preferred port never gets a request; our child
// starts on the next free port. A child that cannot prove the secret is
// never taken for ready.
TEST(SidecarStart, SquattersAndUnprovenServersAreNeverUsed) {
  Fixture f;
  ASSERT_NE(f.ports.preferred, 0);
  // Takes the preferred port before the start, with a reply that has the look of a sidecar's but
  // no proof.
  testing::FakeServer squatter(f.ports.preferred,
                               "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"ok\":true,\"pid\":1}");
  ASSERT_TRUE(squatter.ok());
  const fs::path script = f.dir / "server.js";
  write_file(script, kHelloServer);
  f.options.find_server = [&] { return std::optional<fs::path>(script); };
  f.options.find_node = [] { return std::optional<std::string>(test_node()); };
  f.options.ready_deadline = std::chrono::seconds(20);
  StartResult r = start_sidecar(f.options);
  ASSERT_EQ(r.error, std::nullopt);
  // The child sits one above the preferred port, the first alternative, because that port was
  // busy.
  EXPECT_EQ(r.sidecar->port, f.ports.first_alt);
  EXPECT_EQ(squatter.connections(), 0) << "the squatter was never asked anything";
  EXPECT_EQ(r.sidecar->secret.size(), 64u);
  // Stops the real child here, before the second half starts another one.
  make_exit_steps(r.sidecar)();

  // A new fixture, with its own folder and ports, keeps the second half apart from the first. This
  // server runs as our own child and reports its true pid, so the missing proof is the only reason
  // to refuse it.
  Fixture g;
  const fs::path unproven = g.dir / "server.js";
  write_file(unproven, kNoProofServer);
  g.options.find_server = [&] { return std::optional<fs::path>(unproven); };
  g.options.find_node = [] { return std::optional<std::string>(test_node()); };
  g.options.ready_deadline = std::chrono::milliseconds(1500);
  StartResult bad = start_sidecar(g.options);
  EXPECT_EQ(bad.error,
            "sidecar did not become ready on :" + std::to_string(g.ports.preferred) + " within 5s");
  EXPECT_EQ(bad.sidecar->port, 0);
  // A child that was started but not accepted must not stay in the slot, or the caller would hold
  // a server that was never proven.
  EXPECT_FALSE(bad.sidecar->child);
}

// A sidecar that never answers: it records its process id and idles.
const char* kNeverReadyServer = R"(
require('node:fs').writeFileSync(process.env.PID_FILE, String(process.pid));
setInterval(() => {}, 1000);
)";

// Waits (up to 20 s) until `ready` is true.
template <typename Fn>
bool eventually(Fn ready) {
  // 2000 rounds of 10 ms make the 20 seconds. The condition is asked once more after the loop, so
  // it must be cheap and free of side effects.
  for (int i = 0; i < 2000 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return ready();
}

// The launch beside the window hands its result over once: to the notifier
// (at once when registered late) and one take().
TEST(SidecarLaunchThread, ResultIsNotifiedAndTakenOnce) {
  // Runs a launch that succeeds and one that fails, because the notifier must fire for both; a
  // caller waiting for it would otherwise never hear of a failure.
  struct Case {
    const char* name;
    bool script;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"ready sidecar", true, std::nullopt},
      {"no server script", false,
       "server.js not found (dev path) \u2014 set QUENK_SERVER_JS or run from repo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    ASSERT_NE(f.ports.preferred, 0);
    const fs::path script = f.dir / "server.js";
    write_file(script, kHelloServer);
    f.options.find_server = [&]() -> std::optional<fs::path> {
      if (c.script) return script;
      return std::nullopt;
    };
    f.options.find_node = [] { return std::optional<std::string>(test_node()); };
    f.options.ready_deadline = std::chrono::seconds(20);
    LaunchThread launch(f.options);
    // Atomic because the notifier may run on the launch thread while this thread polls the count.
    std::atomic<int> notified{0};
    launch.notify_when_done([&] { ++notified; });
    ASSERT_TRUE(eventually([&] { return notified.load() == 1; }));
    // A plain int is enough here: the late notifier has to run inside the call that registers it,
    // before the next line reads the count.
    int late = 0;
    launch.notify_when_done([&] { ++late; });
    EXPECT_EQ(late, 1) << "a notifier registered after the end runs at once";
    // The notifier has already run, so the result must be there and take() cannot come back empty.
    std::optional<StartResult> r = launch.take();
    ASSERT_TRUE(r);
    EXPECT_FALSE(launch.take()) << "taken once";
    EXPECT_EQ(r->error, c.error);
    EXPECT_EQ(r->sidecar->port, c.script ? f.ports.preferred : 0);
    EXPECT_EQ(static_cast<bool>(r->sidecar->child), c.script);
    // Once the result is taken, the child belongs to the taker. finish() must not stop it; the
    // exit steps below do that.
    launch.finish();
    if (c.script) {
      EXPECT_TRUE(r->sidecar->child_pid()) << "finish leaves a taken sidecar alone";
      make_exit_steps(r->sidecar)();
    }
    // Neither take(), finish() nor the exit steps may call the first notifier again.
    EXPECT_EQ(notified.load(), 1);
  }
}

// Quitting while the sidecar starts: the exit steps call the launch off at
// its next readiness try, stop the child nobody took and remove the lock.
TEST(SidecarLaunchThread, ExitStepsStopALaunchStillRunning) {
  Fixture f;
  ASSERT_NE(f.ports.preferred, 0);
  ScopedEnv home("HOME", f.dir.path().string());
  const fs::path pid_file = f.dir / "sidecar.pid";
  ScopedEnv pid_env("PID_FILE", pid_file.string());
  const fs::path script = f.dir / "server.js";
  write_file(script, kNeverReadyServer);
  write_file(f.dir / ".quenk" / "quenkdesk.lock", std::to_string(getpid()));
  // Made before the launch, so that the launch and the exit steps share one stopping flag. The
  // callback below holds its own reference, which keeps the flag alive for as long as the launch
  // may ask for it.
  auto sidecar = std::make_shared<Sidecar>();
  f.options.find_server = [&] { return std::optional<fs::path>(script); };
  f.options.find_node = [] { return std::optional<std::string>(test_node()); };
  // Far beyond the test's time: only calling it off ends this launch.
  f.options.ready_deadline = std::chrono::minutes(10);
  f.options.cancelled = [sidecar] { return sidecar->stopping.load(); };
  LogCapture logs;
  auto launch = std::make_shared<LaunchThread>(f.options);
  // The file can exist for a moment before the pid is in it, so the test waits for content and not
  // just for the file. From then on the child is known to be running.
  ASSERT_TRUE(eventually([&] { return !read_file(pid_file).empty(); }));
  const pid_t pid = std::stoi(read_file(pid_file));
  // Confirms that the child is alive first; without this, its absence after the exit steps would
  // prove nothing.
  EXPECT_EQ(::kill(pid, 0), 0);

  // The steps must call off the launch, wait for it to end and stop its child before they return,
  // because the checks that follow run at once with no further waiting.
  make_exit_steps(sidecar, launch)();
  EXPECT_TRUE(logs.contains("INFO sidecar start stopped: the application quit before the sidecar answered"));
  EXPECT_NE(::kill(pid, 0), 0) << "the child is stopped and reaped";
  EXPECT_FALSE(launch->take()) << "the exit steps took the result";
  EXPECT_FALSE(sidecar->child);
  EXPECT_FALSE(fs::exists(f.dir / ".quenk" / "quenkdesk.lock"));
}

// The stack size is measured from inside the new thread. seen is a local captured by reference and
// read after the call, so run_on_thread_with_stack has to finish the work before it returns.
TEST(SidecarStart, ConfigurationThreadGetsItsStack) {
  size_t seen = 0;
  ASSERT_TRUE(run_on_thread_with_stack(8u * 1024u * 1024u, [&] {
    pthread_attr_t attr;
    // A failure here leaves only the lambda; seen then stays 0 and the check after the call fails
    // as well.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &seen);
    pthread_attr_destroy(&attr);
  }));
  // At least 8 MiB, 8388608 bytes, and not exactly that, since the system may give a thread more
  // than was asked for.
  EXPECT_GE(seen, 8u * 1024u * 1024u);
}

}  // namespace
}  // namespace quenk::sidecar
