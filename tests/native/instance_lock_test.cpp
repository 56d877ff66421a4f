/*
 * Checks how a second running instance is detected and where the run-time files live. The tests
 * climb from plain functions, fed with tables of text and a fake liveness check, to
 * acquire_instance_lock working on real files and child processes. In the file tests it is a lock
 * held on the file that stops a start, while the pid written in it serves for the message. The
 * path tests pass the folders in directly or set the environment variables the lookup reads.
 */
#include "app/instance_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "base/child_process.hpp"
#include "startup_test_support.hpp"

namespace quenk {
namespace {

using testing::LogCapture;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// An expected nullopt means that the text must be refused as a whole.
struct ParseCase {
  const char* text;
  std::optional<int32_t> expected;
};

// After trimming, the entire text has to be one number: "12a" must not be read as 12, nor "1 2" as
// 1. Both ends of the 32-bit range are accepted, and one above the upper end is refused.
TEST(InstanceLock, ParsesSigned32BitDecimalAfterTrimming) {
  const ParseCase cases[] = {
      {"123", 123},
      {"123\n", 123},
      {"  \t42 \r\n", 42},
      {"+7", 7},
      {"-5", -5},
      {"0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},  // overflow
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"abc", std::nullopt},
      {"12a", std::nullopt},
      {"1 2", std::nullopt},
      {"0x10", std::nullopt},
      {"--1", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_lock_pid(c.text), c.expected) << "text: \"" << c.text << "\"";
  }
}

TEST(InstanceLock, DecidesFromContentAndLiveness) {
  const pid_t live = 4242;
  // Stands in for the process table with a single live pid, so the outcome does not depend on what
  // runs on the machine.
  auto alive = [&](pid_t pid) { return pid == live; };
  struct Case {
    std::optional<std::string> content;
    LockDecision expected;
  };
  const Case cases[] = {
      {std::nullopt, LockDecision::proceed},  // no file
      {"4242", LockDecision::stop},
      {"4242\n", LockDecision::stop},
      {"+4242", LockDecision::stop},
      {"4243", LockDecision::proceed},  // no such process
      {"0", LockDecision::proceed},
      {"-4242", LockDecision::proceed},
      {"+", LockDecision::proceed},
      {"garbage", LockDecision::proceed},
      {"", LockDecision::proceed},
      {"4294971538", LockDecision::proceed},  // 4242 + 2^32: overflow, not a wrap
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> view;
    // The view only points into the case's string, which outlives the call. An unset view means
    // that there is no file, which is a different input from an empty file.
    if (c.content) view = *c.content;
    int32_t owner = 0;
    EXPECT_EQ(decide_lock(view, alive, &owner), c.expected) << (c.content ? *c.content : "<no file>");
    // The owner is checked only for a stop, the one decision that has a running instance to name.
    if (c.expected == LockDecision::stop) {
      EXPECT_EQ(owner, live);
    }
  }
}

TEST(InstanceLock, LivenessProbeUsesRealProcesses) {
  EXPECT_TRUE(process_alive(getpid()));
  SpawnOptions options;
  options.program = "/bin/true";
  auto [child, error] = ChildProcess::spawn(options);
  ASSERT_TRUE(child) << error;
  pid_t dead = child->pid();
  // The wait must come before the check: a child that has ended but was not waited for still
  // occupies its pid and can look alive.
  child->wait();
  EXPECT_FALSE(process_alive(dead));
}

TEST(InstanceLock, AcquireTakesOverEveryFileNoInstanceHolds) {
  TempDir dir;
  paths::RuntimePath lock{dir / ".quenk" / "quenkdesk.lock", false};
  const std::string own = std::to_string(getpid());

  // A parent that is alive and not us: our parent process.
  const std::string live_other = std::to_string(getppid());
  // A child that has ended and been waited for supplies a pid that was real a moment ago but has
  // no process now.
  SpawnOptions options;
  options.program = "/bin/true";
  auto [child, error] = ChildProcess::spawn(options);
  ASSERT_TRUE(child) << error;
  child->wait();
  const std::string dead = std::to_string(child->pid());

  struct Case {
    std::optional<std::string> before;
    LockDecision expected;
    std::string after;  // file content after acquire
  };
  const Case cases[] = {
      {std::nullopt, LockDecision::proceed, own},  // missing folder and file
      {"0", LockDecision::proceed, own},
      {"-5", LockDecision::proceed, own},
      {"+", LockDecision::proceed, own},
      {"letters", LockDecision::proceed, own},
      {"", LockDecision::proceed, own},
      {"99999999999", LockDecision::proceed, own},
      {dead, LockDecision::proceed, own},
      // A live process that holds no lock (a pid reused after a crash).
      {live_other + "\n", LockDecision::proceed, own},
  };
  for (const auto& c : cases) {
    // Each round starts without the folder, so no content is left from the round before, and the
    // first case makes acquire create both folder and file.
    std::filesystem::remove_all(dir / ".quenk");
    if (c.before) write_file(lock.path, *c.before);
    LogCapture logs;
    EXPECT_EQ(acquire_instance_lock(lock), c.expected) << (c.before ? *c.before : "<none>");
    EXPECT_EQ(read_file(lock.path), c.after);
    // The live parent's pid in the file must not lead to this message either, since the parent
    // holds no lock on it.
    EXPECT_FALSE(logs.contains("already running"));
  }

  remove_instance_lock(lock);
  EXPECT_FALSE(std::filesystem::exists(lock.path));
  remove_instance_lock(lock);  // a missing file is no error
}

TEST(InstanceLock, StopsWhileAnotherProcessHoldsTheLockAndTheFileIsPrivate) {
  TempDir dir;
  paths::RuntimePath lock{dir / ".quenk" / "quenkdesk.lock", false, true};
  std::filesystem::create_directories(lock.path.parent_path());
  // The folder starts open to everyone, so the 0700 check further down shows that acquiring the
  // lock narrowed it.
  std::filesystem::permissions(lock.path.parent_path(), std::filesystem::perms::all);
  write_file(lock.path, "4242\n");  // what the holder wrote, for the message

  // Another process takes the lock (util-linux flock) and keeps it.
  SpawnOptions options;
  options.program = "flock";
  options.args = {"--exclusive", lock.path.string(), "sleep", "30"};
  options.new_process_group = true;  // flock and its sleep (which holds the lock too) end together
  auto [holder, error] = ChildProcess::spawn(options);
  ASSERT_TRUE(holder) << error;
  bool held = false;
  // The child needs time to start and take the lock, so this probes for up to 200 times 25 ms,
  // about 5 seconds. A shared lock is refused while the exclusive one is held. If the probe does
  // get the lock, closing fd gives it up at once.
  for (int i = 0; i < 200 && !held; ++i) {
    const int fd = ::open(lock.path.c_str(), O_RDONLY | O_CLOEXEC);
    held = fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    if (fd >= 0) ::close(fd);
    if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(held);
  {
    LogCapture logs;
    EXPECT_EQ(acquire_instance_lock(lock), LockDecision::stop);
    EXPECT_TRUE(
        logs.contains("WARN Quenkdesk already running (pid 4242) \u2014 not starting second instance"));
    // The instance that stops must leave the holder's pid in place; overwriting it would make
    // later messages name the wrong process.
    EXPECT_EQ(read_file(lock.path), "4242\n");
  }
  // flock and sleep share the open file that carries the lock, so it is released only when both
  // are gone. Killing the child alone would leave sleep holding it.
  holder->signal_group(SIGKILL);
  holder->wait();
  // wait() covers only the direct child, and sleep may end slightly later, so the lock is probed
  // again until it is really free.
  bool free = false;
  for (int i = 0; i < 200 && !free; ++i) {
    const int fd = ::open(lock.path.c_str(), O_RDONLY | O_CLOEXEC);
    free = fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    if (fd >= 0) ::close(fd);
    if (!free) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(free);
  // The file still says 4242 at this point, yet the start goes on because nobody holds the lock
  // any more.
  EXPECT_EQ(acquire_instance_lock(lock), LockDecision::proceed);
  EXPECT_EQ(read_file(lock.path), std::to_string(getpid()));
  // The run-time folder and its files are the user's alone.
  struct stat st {};
  ASSERT_EQ(::stat(lock.path.parent_path().c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds: a folder's 040700 becomes 0700.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(lock.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Taking it again in this process replaces our own hold.
  EXPECT_EQ(acquire_instance_lock(paths::RuntimePath{lock.path, false, true}), LockDecision::proceed);
  remove_instance_lock(lock);
}

// Anyone can create names in /tmp, so a link may already wait where the lock file would go.
// Writing a pid through it would destroy the file it points to.
TEST(InstanceLock, SharedTmpFallbackNeverFollowsSymlinks) {
  TempDir dir;
  const auto victim = dir / "victim.txt";
  write_file(victim, "precious");
  const auto link = dir / "quenkdesk.lock";
  std::filesystem::create_symlink(victim, link);

  // The /tmp form refuses the planted link: start-up goes on, the victim
  // keeps its content.
  EXPECT_EQ(acquire_instance_lock(paths::RuntimePath{link, true}), LockDecision::proceed);
  EXPECT_EQ(read_file(victim), "precious");
  // The link itself must also stay, neither removed nor replaced by a lock file.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

TEST(RuntimePaths, HomeRuntimeDirAndTmpForms) {
  const std::filesystem::path home = "/home/someone";
  struct Case {
    paths::RuntimeFile file;
    const char* with_home;
    const char* without;
  };
  const Case cases[] = {
      {paths::RuntimeFile::instance_lock, "/home/someone/.quenk/quenkdesk.lock", "/tmp/quenkdesk.lock"},
      {paths::RuntimeFile::crash_log, "/home/someone/.quenk/crash.log", "/tmp/quenk-crash.log"},
      {paths::RuntimeFile::sidecar_log, "/home/someone/.quenk/sidecar.log", "/tmp/quenk-sidecar.log"},
  };
  for (const auto& c : cases) {
    auto with = paths::runtime_file(c.file, home);
    EXPECT_EQ(with.path, c.with_home);
    EXPECT_FALSE(with.shared_tmp);
    EXPECT_TRUE(with.own_folder);
    // With neither a home nor a run-time folder the path falls back to /tmp, and shared_tmp marks
    // it for the careful treatment tested above.
    auto without = paths::runtime_file(c.file, std::nullopt);
    EXPECT_EQ(without.path, c.without);
    EXPECT_TRUE(without.shared_tmp);
    // Without a home folder the user's private run-time folder comes first.
    auto run = paths::runtime_file(c.file, std::nullopt, std::filesystem::path("/run/user/1000"));
    // The run-time folder uses the same file names as /tmp, so the crash log becomes
    // /run/user/1000/quenk-crash.log and not crash.log as under home.
    EXPECT_EQ(run.path,
              std::filesystem::path("/run/user/1000") / std::filesystem::path(c.without).filename());
    EXPECT_FALSE(run.shared_tmp);
    // Other programs keep files in this folder too, so it is private to the user but not marked as
    // the program's own, unlike .quenk.
    EXPECT_FALSE(run.own_folder);
  }
  {
    testing::ScopedEnv env("XDG_RUNTIME_DIR", "relative/dir");
    // A relative value counts as not set; it would otherwise point to a different place for each
    // working directory.
    EXPECT_EQ(paths::xdg_runtime_dir(), std::nullopt);
  }
  {
    testing::ScopedEnv env("XDG_RUNTIME_DIR", "/run/user/7");
    EXPECT_EQ(paths::xdg_runtime_dir(), std::filesystem::path("/run/user/7"));
  }
}

TEST(RuntimePaths, HomeFolderRule) {
  {
    testing::ScopedEnv env("HOME", "/some/home");
    EXPECT_EQ(paths::home_dir(), std::filesystem::path("/some/home"));
    EXPECT_EQ(paths::user_data_dir(), std::filesystem::path("/some/home/.quenkdesk"));
  }
  {
    // Empty HOME falls back to the user database.
    testing::ScopedEnv env("HOME", "");
    // The folder found depends on the account that runs the test, so only its presence is checked.
    auto home = paths::home_dir();
    ASSERT_TRUE(home.has_value());
    EXPECT_FALSE(home->empty());
  }
}

}  // namespace
}  // namespace quenk
