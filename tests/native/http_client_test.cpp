// The HTTP client against a fake server on 127.0.0.1 (port chosen by the OS).
#include "base/http_client.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/version.hpp"

namespace http = quenk::http;

namespace {

// The fake server's record of one request. serve() lowers the header names, so tests look them up
// as "x-custom" however the client spelled them. A header sent twice keeps its last value.
struct SeenRequest {
  std::string method, target, body;
  std::map<std::string, std::string> headers;  // lower-case names
};

// A one-connection-at-a-time HTTP/1.1 server. The handler gets the parsed
// request and writes the raw response through `send`; every connection is
// closed after one exchange.
class FakeServer {
 public:
  using Send = std::function<bool(const std::string&)>;
  using Handler = std::function<void(const SeenRequest&, const Send&)>;

  // Port 0 lets the kernel pick a free port, and getsockname reads the choice back before the
  // constructor returns, so url() is right from the start. The socket already listens before the
  // thread runs, so an early client simply waits in the backlog.
  explicit FakeServer(Handler handler) : handler_(std::move(handler)) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    EXPECT_EQ(bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(listen(listen_fd_, 8), 0);
    socklen_t len = sizeof addr;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started in the constructor body, not in the initializer list: run() uses stopping_, mu_ and
    // seen_, which are declared after thread_ and would not exist yet.
    thread_ = std::thread([this] { run(); });
  }

  // Sets the flag under mu_ so that wait_for_stop() cannot check it, miss the notify and then
  // sleep forever. The join comes before the close because run() still polls listen_fd_. It also
  // waits for a running handler, so a handler may block only in a way that stopping_ ends.
  ~FakeServer() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
    close(listen_fd_);
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Returns a copy, so a test can read it while the thread goes on. serve() stores a request
  // before it calls the handler, so a client that has its response will find its request here.
  std::vector<SeenRequest> seen() {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }

  // For handlers that must hold the connection until the test ends.
  void wait_for_stop() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return stopping_.load(); });
  }

 private:
  void run() {
    while (!stopping_) {
      pollfd p{listen_fd_, POLLIN, 0};
      // The 50 ms limit is what lets the loop notice stopping_; a plain blocking accept would keep
      // the destructor's join waiting for one more client. A timeout and a poll error both lead
      // back to the check.
      if (poll(&p, 1, 50) <= 0) continue;
      int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      serve(fd);
      close(fd);
    }
  }

  // Reads the head up to the blank line, splits it into request line and headers, completes the
  // body, records the request and only then lets the handler answer. The caller closes fd.
  void serve(int fd) {
    std::string data;
    char buf[4096];
    size_t head_end;
    // One read may end anywhere in the head, so the search runs again over all data after each
    // read. A client that leaves before the blank line is neither recorded nor answered.
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return;
      data.append(buf, n);
    }
    SeenRequest req;
    std::string head = data.substr(0, head_end);
    size_t line_end = head.find("\r\n");
    std::string first = head.substr(0, line_end);
    req.method = first.substr(0, first.find(' '));
    // The target is what lies between the first and the last space. For "GET /path?q=1 HTTP/1.1"
    // these are at 3 and 13, so 9 characters are taken from position 4: "/path?q=1".
    req.target = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
    size_t pos = line_end + 2;
    while (pos < head.size()) {
      size_t e = head.find("\r\n", pos);
      // head was cut before the blank line, so its last header has no line end of its own and runs
      // to the end of head.
      if (e == std::string::npos) e = head.size();
      std::string line = head.substr(pos, e - pos);
      auto colon = line.find(':');
      std::string name = line.substr(0, colon);
      // The cast to unsigned char is needed because tolower is undefined for negative values,
      // which a plain char can hold.
      for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      req.headers[name] = value;
      pos = e + 2;
    }
    // Only Content-Length tells the body size here; without it the body counts as complete with
    // whatever arrived along with the head.
    size_t want = req.headers.count("content-length") ? std::stoul(req.headers["content-length"]) : 0;
    // The last read of the head may already have brought part of the body, so the body starts with
    // those bytes and the loop fetches just the rest.
    req.body = data.substr(head_end + 4);
    while (req.body.size() < want) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      req.body.append(buf, n);
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      seen_.push_back(req);
    }
    // MSG_NOSIGNAL turns a write to a connection the client has dropped into a false result;
    // otherwise SIGPIPE would end the whole test process. This matters for the tests that abort or
    // time out. A short write also gives false.
    handler_(req, [fd](const std::string& out) {
      return send(fd, out.data(), out.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(out.size());
    });
  }

  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  // Atomic because run() reads it without holding mu_.
  std::atomic<bool> stopping_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<SeenRequest> seen_;
};

// Builds a whole response with a Content-Length that matches the body. Each line in extra_headers
// must bring its own "\r\n", since the blank line that ends the head follows directly.
std::string reply(int status, const std::string& reason, const std::string& body,
                  const std::string& extra_headers = "") {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" + extra_headers +
         "\r\n" + body;
}

TEST(HttpClient, GetSendsHeadersAndReturnsStatusHeadersAndBody) {
  FakeServer server([](const SeenRequest&, const FakeServer::Send& send) {
    send(reply(200, "OK", "hello there", "X-Reply: yes\r\nContent-Type: text/plain\r\n"));
  });
  http::Client client;
  auto r = client.get(server.url("/path?q=1"), {{"Authorization", "Bearer secret-token"}, {"X-Custom", "1"}});
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.response->status, 200);
  EXPECT_EQ(r.response->body, "hello there");
  EXPECT_EQ(r.response->header("x-reply"), "yes");
  EXPECT_EQ(r.response->header("Content-Type"), "text/plain");
  EXPECT_EQ(r.response->header("x-missing"), std::nullopt);

  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/path?q=1");
  // seen is the test's own copy, so operator[] may add an empty entry for a missing header without
  // touching the server; the comparison then fails as it should.
  EXPECT_EQ(seen[0].headers["authorization"], "Bearer secret-token");
  EXPECT_EQ(seen[0].headers["x-custom"], "1");
  EXPECT_EQ(seen[0].headers["user-agent"], "Quenkdesk/" + std::string(quenk::kVersion));
}

TEST(HttpClient, PostJsonAndStatusCodes) {
  struct Case {
    int status;
    std::string reason, body;
  };
  const std::vector<Case> cases = {
      {201, "Created", R"({"id":7,"ok":true})"},
      {401, "Unauthorized", R"({"error":"bad token"})"},
      {404, "Not Found", "nothing here"},
      {500, "Internal Server Error", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // A new server for each case, so that seen() holds exactly one request. The captures by
    // reference hold because the server ends with the loop round.
    FakeServer server([&](const SeenRequest&, const FakeServer::Send& send) {
      send(reply(c.status, c.reason, c.body, "Content-Type: application/json\r\n"));
    });
    nlohmann::json payload = {{"grant_type", "refresh_token"}, {"n", 3}, {"text", "caf\u00e9"}};
    auto r =
        http::default_client().post_json(server.url("/token"), payload, {{"Accept", "application/json"}});
    ASSERT_TRUE(r.ok()) << r.error;  // an error status is still a response
    EXPECT_EQ(r.response->status, c.status);
    EXPECT_EQ(r.response->body, c.body);
    auto parsed = r.response->json();
    EXPECT_EQ(parsed.has_value(), c.body.front() == '{');
    auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].headers["content-type"], "application/json");
    EXPECT_EQ(seen[0].headers["accept"], "application/json");
    // A client that sends "Expect: 100-continue" may pause for an interim reply, and this server
    // sends none. count() is used because operator[] would create the entry.
    EXPECT_EQ(seen[0].headers.count("expect"), 0u);
    // Compared as parsed JSON, so neither key order nor the way the accented letter is escaped
    // matters.
    EXPECT_EQ(nlohmann::json::parse(seen[0].body), payload);
  }
}

TEST(HttpClient, FollowsRedirectsAndReportsTheFinalResponse) {
  // The server closes after each exchange, so following the redirect takes a second connection,
  // which run() accepts once the first is done.
  FakeServer server([](const SeenRequest& req, const FakeServer::Send& send) {
    if (req.target == "/start")
      send(reply(302, "Found", "moved elsewhere", "Location: /final\r\nX-Hop: first\r\n"));
    else
      send(reply(200, "OK", "arrived"));
  });
  auto r = http::default_client().get(server.url("/start"));
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.response->status, 200);
  EXPECT_EQ(r.response->body, "arrived");
  // X-Hop was sent only with the 302, so finding it here would mean that headers of an earlier hop
  // leak into the final response.
  EXPECT_EQ(r.response->header("x-hop"), std::nullopt);

  http::Request no_follow = http::Request::get(server.url("/start"));
  no_follow.follow_redirects = false;
  r = http::default_client().send(no_follow);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.response->status, 302);
  EXPECT_EQ(r.response->header("location"), "/final");
}

TEST(HttpClient, StreamsChunksInOrder) {
  // The middle part is larger than serve()'s buffer and common network buffers, so the client has
  // to put the body together from several reads.
  const std::vector<std::string> parts = {"alpha-", std::string(70000, 'b'), "-gamma"};
  FakeServer server([&](const SeenRequest&, const FakeServer::Send& send) {
    send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-Total: 3\r\nConnection: close\r\n\r\n");
    for (const auto& p : parts) {
      char size[32];
      // Chunk sizes are written in hexadecimal: the 70000-byte part is announced as "11170", the
      // 6-byte one as "6".
      std::snprintf(size, sizeof size, "%zx\r\n", p.size());
      send(size + p + "\r\n");
    }
    // The zero-sized chunk marks the end of the body, which has no Content-Length here.
    send("0\r\n\r\n");
  });
  long head_status = 0;
  std::string head_total, body;
  int chunks = 0, heads = 0;
  http::StreamHandlers h;
  h.on_head = [&](long status, const std::multimap<std::string, std::string>& headers) {
    ++heads;
    head_status = status;
    auto it = headers.find("x-total");
    if (it != headers.end()) head_total = it->second;
    EXPECT_TRUE(body.empty());  // before any chunk
    return true;
  };
  h.on_chunk = [&](std::string_view chunk) {
    ++chunks;
    body.append(chunk);
    return true;
  };
  auto r = http::default_client().stream(http::Request::get(server.url("/download")), h);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.response->status, 200);
  // The bytes went to on_chunk, so the response itself carries only the status and headers.
  EXPECT_TRUE(r.response->body.empty());
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(head_status, 200);
  EXPECT_EQ(head_total, "3");
  // How the client cuts the stream need not match the server's chunks, so only the joined text is
  // compared exactly.
  EXPECT_GE(chunks, 1);
  EXPECT_EQ(body, parts[0] + parts[1] + parts[2]);
}

TEST(HttpClient, StreamingReceiverCanAbort) {
  FakeServer server([](const SeenRequest&, const FakeServer::Send& send) {
    send(reply(200, "OK", std::string(200000, 'x')));
  });
  // Both rounds use the same server, one connection after the other. Refusing the head must
  // prevent every chunk (0 calls), and refusing the first chunk must prevent a second (1 call).
  for (bool abort_at_head : {true, false}) {
    SCOPED_TRACE(abort_at_head);
    int chunks = 0;
    http::StreamHandlers h;
    h.on_head = [&](long, const auto&) { return !abort_at_head; };
    h.on_chunk = [&](std::string_view) {
      ++chunks;
      return false;
    };
    auto r = http::default_client().stream(http::Request::get(server.url("/big")), h);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error, "aborted");
    EXPECT_EQ(chunks, abort_at_head ? 0 : 1);
  }
}

TEST(HttpClient, EmptyBodyStillReportsTheHead) {
  FakeServer server(
      [](const SeenRequest&, const FakeServer::Send& send) { send(reply(204, "No Content", "")); });
  long status = 0;
  http::StreamHandlers h;
  // With no body on_chunk has nothing to deliver, so the client must not wait for a first chunk
  // before it reports the head.
  h.on_head = [&](long s, const auto&) {
    status = s;
    return true;
  };
  h.on_chunk = [](std::string_view) { return true; };
  auto r = http::default_client().stream(http::Request::get(server.url("/")), h);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(status, 204);
}

TEST(HttpClient, TimeoutIsAnErrorWithText) {
  // The handler needs the server it belongs to, which does not exist yet when the lambda is
  // written. The pointer is filled in before the first request, so the handler never sees it null.
  FakeServer* self = nullptr;
  FakeServer server([&](const SeenRequest&, const FakeServer::Send&) { self->wait_for_stop(); });
  self = &server;
  http::Request req = http::Request::get(server.url("/slow"));
  // The handler sends nothing until the server's destructor sets stopping_, so only this limit can
  // end the request.
  req.timeout = std::chrono::milliseconds(300);
  auto r = http::default_client().send(req);
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(r.timed_out);
  EXPECT_NE(r.error.find("timed out"), std::string::npos) << r.error;
}

TEST(HttpClient, TransportFailuresCarryErrorText) {
  // A port that was just free: nothing listens there.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  close(fd);

  const std::vector<std::string> urls = {
      "http://127.0.0.1:" + std::to_string(port) + "/",  // refused
      "file:///etc/hostname",                            // not http(s)
      "ftp://127.0.0.1/x",
      "not a url",
  };
  for (const auto& url : urls) {
    auto r = http::default_client().get(url);
    EXPECT_FALSE(r.ok()) << url;
    EXPECT_FALSE(r.error.empty()) << url;
    // A refused connection or a bad URL must stay distinguishable from a timeout, which the test
    // above expects to set this flag.
    EXPECT_FALSE(r.timed_out) << url;
  }
}

}  // namespace
