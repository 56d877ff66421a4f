/*
 * Checks crash logging at three levels: the exact text of an entry, guarded threads inside the
 * test process, and the built program run as a child that is told to panic. The last two point
 * HOME at a fresh folder and read .quenk/crash.log back from it. The log is cut up by entries_of,
 * and check_entry verifies an entry's frame and hands back its description for comparison. HOME
 * has to be set before the panic, and the threads joined or the child waited for before the log is
 * read.
 */
#include "base/crash_hook.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <regex>
#include <thread>

#include "base/child_process.hpp"
#include "startup_test_support.hpp"

namespace quenk {
namespace {

using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;

// Splits a crash log into its entries (each starts with "\n===== ").
std::vector<std::string> entries_of(const std::string& log) {
  std::vector<std::string> out;
  size_t at = 0;
  while ((at = log.find("\n===== ", at)) != std::string::npos) {
    // Starts one past the current header, which would otherwise be found again and give an empty
    // entry. The last entry runs to the end of the log, and setting the position to the log's size
    // then ends the loop.
    size_t next = log.find("\n===== ", at + 1);
    out.push_back(log.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next == std::string::npos ? log.size() : next;
  }
  return out;
}

// Checks one entry's layout and returns its panic description.
std::string check_entry(const std::string& entry) {
  static const std::regex head(R"(^\n===== ([0-9]+) =====\n)");
  std::smatch m;
  EXPECT_TRUE(std::regex_search(entry, m, head)) << entry;
  const size_t bt = entry.find("\n\nbacktrace:\n");
  EXPECT_NE(bt, std::string::npos) << entry;
  EXPECT_EQ(entry.back(), '\n');
  // The separator has 13 characters and the closing line break is one more, so an entry with an
  // empty backtrace ends exactly at bt + 14. Anything longer holds at least one character of
  // trace.
  EXPECT_GT(entry.size(), bt + 14) << "the backtrace is not empty";
  // The EXPECT checks above do not stop the function, so this keeps a missing separator out of the
  // arithmetic below. The empty result then fails the caller's comparison.
  if (m.empty() || bt == std::string::npos) return {};
  return entry.substr(m.length(0), bt - m.length(0));
}

TEST(CrashHook, EntryLayoutIsExact) {
  EXPECT_EQ(format_crash_entry(1700000000, "panicked at src/a.cpp:10:5:\nboom", "  0: f\n  1: g"),
            "\n===== 1700000000 =====\npanicked at src/a.cpp:10:5:\nboom\n\nbacktrace:\n  0: f\n  1: g\n");
  EXPECT_EQ(format_crash_entry(0, "p", ""), "\n===== 0 =====\np\n\nbacktrace:\n\n");
  EXPECT_EQ(panic_description("src/x.cpp", 3, 7, "msg"), "panicked at src/x.cpp:3:7:\nmsg");
  // Without a message the colon and line break after the column go too.
  EXPECT_EQ(panic_description("src/x.cpp", 3, 7, ""), "panicked at src/x.cpp:3:7");
}

// Covers three ways for a body to end: a panic, a standard exception and a thrown value of another
// type. Joining one thread before starting the next fixes the order of the entries, which are
// checked by index.
TEST(CrashHook, GuardedWorkerThreadsWriteEntriesAndOnlyEnd) {
  TempDir home;
  ScopedEnv env("HOME", home.path().string());
  bool after_panic_ran = false;
  std::thread first([&] {
    run_guarded_thread_body("first", [&] {
      QUENK_PANIC("worker went wrong");
      after_panic_ran = true;
    });
  });
  first.join();
  std::thread second(
      [] { run_guarded_thread_body("second", [] { throw std::runtime_error("bad input"); }); });
  second.join();
  std::thread third([] { run_guarded_thread_body("third", [] { throw 42; }); });
  third.join();
  EXPECT_FALSE(after_panic_ran);

  const auto entries = entries_of(read_file(home / ".quenk" / "crash.log"));
  ASSERT_EQ(entries.size(), 3u);
  std::string panic = check_entry(entries[0]);
  // The pattern must cover the whole description, and "." does not match a line break, so nothing
  // can slip in between location and message. Line and column stay open so that edits to this file
  // don't break the test.
  EXPECT_TRUE(std::regex_match(
      panic, std::regex(R"(panicked at .*crash_hook_test\.cpp:[0-9]+:[0-9]+:\nworker went wrong)")))
      << panic;
  EXPECT_TRUE(std::regex_match(
      check_entry(entries[1]),
      std::regex(
          R"(panicked at .*crash_hook_test\.cpp:[0-9]+:[0-9]+:\nthread 'second' ended by an exception: bad input)")));
  EXPECT_NE(check_entry(entries[2]).find("thread 'third' ended by an exception: exception of unknown type"),
            std::string::npos);
}

struct ProcessCase {
  const char* mode;
  bool signalled;                   // ended by a signal rather than an exit
  int code;                         // exit status or signal number
  // Listed in log order, and their number is also the number of entries expected.
  std::vector<std::string> panics;  // regexes of the entries' descriptions
};

// Runs the real program with the test panic hook under a temporary HOME.
TEST(CrashHook, RealProgramRecordsPanicsOnEveryPath) {
  const std::string program = std::string(QUENK_BINARY_DIR) + "/quenkdesk";
  ASSERT_TRUE(std::filesystem::exists(program));
  const ProcessCase cases[] = {
      {"main", false, 101, {R"(panicked at .*startup\.cpp:[0-9]+:[0-9]+:\ntest panic on the main thread)"}},
      {"worker",
       false,
       0,
       {R"(panicked at .*startup\.cpp:[0-9]+:[0-9]+:\ntest panic on a worker thread)",
        R"(panicked at .*startup\.cpp:[0-9]+:[0-9]+:\nthread 'test-throw' ended by an exception: test exception on a worker thread)"}},
      {"signal", true, SIGSEGV, {R"(panicked at <signal>:0:0:\nfatal signal SIGSEGV \(11\))"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    TempDir home;
    int pipe_fds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child, which gets the write end
    // only as its standard error.
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    SpawnOptions options;
    options.program = "/bin/sh";
    // The shell turns core files off for the signal case, then exec replaces it with the program,
    // passed as $0. The status is therefore the program's own: a SIGSEGV shows up as a signal, not
    // as an exit code reported by a shell.
    options.args = {"-c", "ulimit -c 0; exec \"$0\"", program};
    options.env =
        environment_with({"HOME=" + home.path().string(), std::string("QUENK_TEST_PANIC=") + c.mode});
    options.stderr_fd = pipe_fds[1];
    // The parent's copy of the write end must be closed after this, or the read loop would never
    // see the end of the stream.
    auto [child, error] = ChildProcess::spawn(options);
    ::close(pipe_fds[1]);
    ASSERT_TRUE(child) << error;
    // The pipe is drained before the wait; waiting first could hang once the child had filled it.
    std::string stderr_text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0) stderr_text.append(buf, static_cast<size_t>(n));
    ::close(pipe_fds[0]);
    int status = child->wait();
    if (c.signalled) {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), c.code);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), c.code);
    }
    const std::string log = read_file(home / ".quenk" / "crash.log");
    const auto entries = entries_of(log);
    // Guards the indexing of c.panics in the loop.
    ASSERT_EQ(entries.size(), c.panics.size()) << log;
    for (size_t i = 0; i < entries.size(); ++i) {
      const std::string panic = check_entry(entries[i]);
      EXPECT_TRUE(std::regex_match(panic, std::regex(c.panics[i]))) << panic;
      // The same entry, plus a line break, went to the standard error.
      EXPECT_NE(stderr_text.find(entries[i] + "\n"), std::string::npos) << stderr_text;
    }
    // A panic ends the program before the lock is taken: no lock file.
    EXPECT_FALSE(std::filesystem::exists(home / ".quenk" / "quenkdesk.lock"));
  }
}

}  // namespace
}  // namespace quenk
