/*
 * Checks how a launch port is chosen and how a reply is recognised as coming from a sidecar, using
 * real loopback sockets. Fake servers hold ports and count connections, so a test sees both which
 * port was chosen and whether a busy one was contacted. Most tests work on ports found free at run
 * time; the last one uses the real default range and skips itself when another program holds a
 * port it needs.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/sidecar_launcher.hpp"
#include "startup_test_support.hpp"

namespace quenk::sidecar {
namespace {

using testing::FakeServer;
using testing::free_port_run;

const std::string kSidecarReply =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"
    "{\"ok\":true,\"pid\":1234,\"version\":\"1.2.2\"}";

enum class Holder { none, sidecar, spaced_json, silent_close, invalid_utf8, plain_listener };

// An empty reply stands for a server that says nothing. Holder::none never gets here from the port
// test, which then starts no server on the preferred port.
std::string reply_for(Holder h) {
  switch (h) {
    case Holder::sidecar:
      return kSidecarReply;
    case Holder::spaced_json:
      return "HTTP/1.1 200 OK\r\n\r\n{\"ok\": true,\"pid\":1}";
    case Holder::invalid_utf8:
      return std::string("HTTP/1.1 200 OK\r\n\r\n{\"ok\":true,\"pid\":1}\xff\xfe");
    case Holder::plain_listener:
      return "HTTP/1.1 404 Not Found\r\n\r\nnot here";
    default:
      return "";
  }
}

// Example: with the preferred port held and held_alternatives at 2, base, base+1 and base+2 are
// busy, so the expected offset is 3.
struct PortCase {
  const char* name;
  Holder preferred;
  int held_alternatives;  // how many of the alternatives (from the first) are held
  int expected_offset;    // expected port minus the preferred port; -1 = none (0)
};

// A server already on a port is never taken for ours, whatever it answers,
// and is not even asked.
TEST(SidecarPort, ChoiceTakesOnlyFreePorts) {
  const PortCase cases[] = {
      {"preferred free", Holder::none, 0, 0},
      {"preferred free, alternatives busy", Holder::none, 4, 0},
      {"a server answering like a sidecar is not adopted", Holder::sidecar, 0, 1},
      {"ok member with a space", Holder::spaced_json, 0, 1},
      {"closes without answering", Holder::silent_close, 0, 1},
      {"other server, first alternatives busy", Holder::plain_listener, 2, 3},
      {"everything busy: no port at all", Holder::plain_listener, 4, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Five ports in a row: the preferred one and four alternatives. They must all start out free,
    // or the expected offsets would not hold.
    const uint16_t base = free_port_run(5);
    ASSERT_NE(base, 0) << "no free run of loopback ports";
    PortRange range{base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 4)};
    std::unique_ptr<FakeServer> preferred;
    if (c.preferred != Holder::none) {
      preferred = std::make_unique<FakeServer>(base, reply_for(c.preferred));
      ASSERT_TRUE(preferred->ok());
    }
    // Keeps the servers until the end of the case, so their ports are still held when the choice
    // is made.
    std::vector<std::unique_ptr<FakeServer>> held;
    for (int i = 0; i < c.held_alternatives; ++i) {
      held.push_back(std::make_unique<FakeServer>(static_cast<uint16_t>(base + 1 + i), ""));
      ASSERT_TRUE(held.back()->ok());
    }
    EXPECT_EQ(choose_sidecar_port(range), c.expected_offset < 0 ? 0 : base + c.expected_offset);
    if (preferred) {
      EXPECT_EQ(preferred->connections(), 0) << "a busy port is not asked anything";
    }
    for (auto& h : held) EXPECT_EQ(h->connections(), 0);
  }
}

// The reply is searched as plain text for both markers. The status line plays no part: a 500 reply
// with one marker in a header and the other in the body still counts.
TEST(SidecarPort, ProbeNeedsBothMarkersAnywhereInTheReply) {
  struct Case {
    std::string reply;
    bool expected;
  };
  const Case cases[] = {
      {kSidecarReply, true},
      {"HTTP/1.0 500 Oops\r\nX-Note: \"ok\":true\r\n\r\n\"pid\"", true},  // headers count too
      {"HTTP/1.1 200 OK\r\n\r\n{\"ok\":true}", false},
      {"HTTP/1.1 200 OK\r\n\r\n{\"pid\":1}", false},
      {"HTTP/1.1 200 OK\r\n\r\n{\"ok\":false,\"pid\":1}", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // Port 0 lets the system pick a free port, so the real number has to be read from
    // server.port().
    FakeServer server(0, c.reply);
    ASSERT_TRUE(server.ok());
    EXPECT_EQ(probe_existing_sidecar(server.port()), c.expected) << c.reply;
  }
  // Nothing listening: connection refused.
  const uint16_t free_port = free_port_run(1);
  EXPECT_FALSE(probe_existing_sidecar(free_port));
}

TEST(SidecarPort, RealRangePrefers3030WhenAllFree) {
  for (uint16_t port = 3030; port <= 3050; ++port) {
    if (!port_binds(port)) GTEST_SKIP() << "port " << port << " is busy on this machine";
  }
  const uint16_t chosen = choose_sidecar_port();
  // Another program may take the port between the check and the choice. The test skips only if
  // 3030 is really busy now; a different choice while 3030 is free still fails below.
  if (chosen != 3030 && !port_binds(3030)) GTEST_SKIP() << "3030 was taken meanwhile";
  EXPECT_EQ(chosen, 3030);
  FakeServer other(3030, "HTTP/1.1 404 Not Found\r\n\r\n");
  if (!other.ok()) GTEST_SKIP() << "3030 was taken meanwhile";
  const uint16_t next = choose_sidecar_port();
  if (next != 3031 && !port_binds(3031)) GTEST_SKIP() << "3031 was taken meanwhile";
  EXPECT_EQ(next, 3031);
}

}  // namespace
}  // namespace quenk::sidecar
