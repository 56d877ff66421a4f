// The AI tool commands through the command harness, as the page would call
// them: one call per run, with a fixture home and the real dispatcher.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "ai_tools/utc_timestamp.hpp"
#include "base/child_process.hpp"
#include "startup_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quenk::testing;
using namespace std::chrono_literals;

constexpr const char* kHarness = QUENK_BINARY_DIR "/tests/native/quenk_cmd_harness";

// The status stays at -1 if the harness could not be started, so a check for 0 fails in that case
// too.
struct HarnessRun {
  int status = -1;  // exit status, or -signal
  std::string out, err;
};

// Builds the child's environment from the test's own, with HOME pointed at the fixture and extra
// laid over it. QUENK_USAGE_LIVE gets special care because a value inherited from the developer's
// shell would change the quota results.
std::vector<std::string> env_for(const fs::path& home, const std::vector<std::string>& extra) {
  std::vector<std::string> overrides{"HOME=" + home.string()};
  overrides.insert(overrides.end(), extra.begin(), extra.end());
  auto env = quenk::environment_with(overrides);
  std::erase_if(env, [](const std::string& e) { return e.rfind("QUENK_USAGE_LIVE=", 0) == 0; });
  // The erase above also removed a value the caller asked for, so it is put back here.
  for (const auto& e : extra) {
    if (e.rfind("QUENK_USAGE_LIVE=", 0) == 0) env.push_back(e);
  }
  return env;
}

// Runs `quenk_cmd_harness args...` to its end, collecting both outputs.
HarnessRun run_harness(const fs::path& home, std::vector<std::string> args,
                       const std::vector<std::string>& extra_env = {}) {
  int out[2], err[2];
  // Close-on-exec keeps these descriptors out of other programs started meanwhile. A stray copy of
  // a write end would hold the pipe open and delay its end of file.
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
  quenk::SpawnOptions options;
  options.program = kHarness;
  options.args = std::move(args);
  options.env = env_for(home, extra_env);
  options.stdout_fd = out[1];
  options.stderr_fd = err[1];
  options.stdin_from_null = true;
  // The parent's write ends are closed straight after the spawn, whether or not it worked. While
  // one stayed open here, read could not report the end of the output.
  auto [child, error] = quenk::ChildProcess::spawn(options);
  ::close(out[1]);
  ::close(err[1]);
  HarnessRun run;
  if (!child) {
    ADD_FAILURE() << error;
    ::close(out[0]);
    ::close(err[0]);
    return run;
  }
  // Both pipes are watched together. Reading one to its end first could deadlock, with the child
  // blocked on the other once that pipe is full.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  // The 60 seconds limit one silent stretch and not the whole run, as every new piece of output
  // starts the wait again.
  while (open > 0 && ::poll(fds, 2, 60000) > 0) {
    for (int i = 0; i < 2; ++i) {
      // A hang-up without data must go on to the read as well: that is where the 0 comes from that
      // closes the descriptor. Skipping it would make poll return at once, over and over.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[65536];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        ::close(fds[i].fd);
        // poll ignores negative descriptors, so the finished pipe can keep its slot and the other
        // keeps its index into sinks.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // Closes what is still open when the loop ended through a timeout or a poll error and not
  // through both ends of file.
  for (auto& f : fds) {
    if (f.fd >= 0) ::close(f.fd);
  }
  const int status = child->wait();
  // A normal exit gives its code and a signal gives its negated number, so a run ended by SIGKILL
  // reads as -9 and cannot be confused with an exit status.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return run;
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: it would match at every position and
// the loop would not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The fixture of the committed golden report: every tool installed and
// signed in, two local models.
void build_signed_in_fixture(const fs::path& root) {
  for (const char* program : {"claude", "codex", "agy", "opencode", "gh"})
    write_file(root / "bin" / program, "");
  // This stub needs a body because its printed table is the source of the model list. It has a
  // header row and CRLF line ends, which the reader must not turn into models or leave on the
  // names.
  write_file(
      root / "bin/ollama",
      "#!/bin/sh\nprintf 'NAME   ID   SIZE   MODIFIED\\r\\nllama3:8b  365c0bd3c000  4.7 GB  2 days ago\\r\\n"
      "qwen2.5-coder:7b  2b0496514337  4.7 GB  3 weeks ago\\r\\n'\n",
      true);
  write_file(root / "home/.claude/.credentials.json", "{}");
  write_file(root / "home/.codex/auth.json", "{}");
  write_file(root / "home/.gemini/antigravity-cli/settings.json", "{}");
  fs::create_directories(root / "home/.config/google-cloud-sdk");
  write_file(root / "home/.local/share/opencode/auth.json", "{\"a\":1}");
  write_file(root / "home/.config/gh/hosts.yml", "github.com:\n");
}

TEST(AiToolsHarness, CliStatusEqualsTheGoldenReport) {
  TempDir root;
  build_signed_in_fixture(root.path());
  // Neither folder is created. Passing them in place of the fixed search folders keeps programs
  // installed on the test machine out of the report.
  const std::string fixed = (root / "fixed/a").string() + ":" + (root / "fixed/b").string();
  const HarnessRun run = run_harness(root / "home", {"--search-folders", fixed, "--call", "quenk_cli_status"},
                                     {"PATH=" + (root / "bin").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string golden = read_file(QUENK_SOURCE_DIR "/tests/fixtures/cli-status/golden-report.json");
  ASSERT_FALSE(golden.empty());
  // The text is compared byte for byte, so member order, indentation and the final line break all
  // count. The golden file writes $ROOT where the temporary folder appears, as that differs on
  // every run.
  EXPECT_EQ(run.out, replace_all(golden, "$ROOT", root.path().string()));
}

TEST(AiToolsHarness, NothingInstalledWithPathUnset) {
  TempDir root;
  fs::create_directories(root / "home");
  const HarnessRun run = run_harness(
      root / "home", {"--search-folders", (root / "none").string(), "--call", "quenk_cli_status"}, {"PATH="});
  ASSERT_EQ(run.status, 0) << run.err;
  // ordered_json keeps the members as they were printed. Plain json would sort them, and the order
  // check at the end would then fail, with copilot ahead of gemini.
  const auto report = nlohmann::ordered_json::parse(run.out);
  std::vector<std::string> keys;
  for (const auto& [key, status] : report.items()) {
    keys.push_back(key);
    EXPECT_EQ(status["status"], "not_installed") << key;
    EXPECT_TRUE(status["binary_path"].is_null()) << key;
    EXPECT_TRUE(status["auth_hint"].get<std::string>().starts_with("Install ")) << key;
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"claude", "codex", "gemini", "opencode", "copilot", "ollama"}));
}

TEST(AiToolsHarness, SetEnvWritesThePrettyBytesAndTodaysBackup) {
  TempDir home;
  // The keys are out of order at both levels and one value is not ASCII, so the expected bytes
  // show the sorting, the two-space indent and that é is written as it is and not escaped.
  const std::string original = "{\"b\":1,\"a\":{\"d\":2,\"c\":\"é\"}}";
  write_file(home / ".claude/settings.json", original);
  // The first ten characters of the timestamp are the date used in the backup's name. It is taken
  // before the run and once more after it, so either side of midnight is accepted.
  const std::string day = quenk::ai_tools::utc_timestamp().substr(0, 10);
  const HarnessRun run = run_harness(
      home.path(), {"--call", "claude_set_env", R"({"key":"CLAUDE_CODE_EFFORT_LEVEL","value":"1"})"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "null\n");
  EXPECT_EQ(read_file(home / ".claude/settings.json"),
            "{\n  \"a\": {\n    \"c\": \"é\",\n    \"d\": 2\n  },\n  \"b\": 1,\n  \"env\": {\n"
            "    \"CLAUDE_CODE_EFFORT_LEVEL\": \"1\"\n  }\n}\n");
  // A run that starts just before midnight UTC may date the backup a day later.
  const std::string later = quenk::ai_tools::utc_timestamp().substr(0, 10);
  const bool dated = fs::exists(home / (".claude/backups/settings." + day + ".json")) ||
                     fs::exists(home / (".claude/backups/settings." + later + ".json"));
  EXPECT_TRUE(dated);
  // A backup holds the bytes from before the change, unsorted and compact as they were, and not a
  // reformatted copy.
  for (const auto& entry : fs::directory_iterator(home / ".claude/backups"))
    EXPECT_EQ(read_file(entry.path()), original);

  // Reads the file back in a second process. The members a and b are still on disk but are left
  // out of this answer.
  const HarnessRun read = run_harness(home.path(), {"--call", "claude_read_settings"});
  ASSERT_EQ(read.status, 0) << read.err;
  // The read hands over only the members the page uses.
  EXPECT_EQ(nlohmann::json::parse(read.out),
            nlohmann::json::parse(R"({"env":{"CLAUDE_CODE_EFFORT_LEVEL":"1"}})"));
}

TEST(AiToolsHarness, NotJsonIsRefusedAndLeftUntouched) {
  TempDir home;
  write_file(home / ".claude/settings.json", "not json");
  for (const auto& [cmd, args] : std::vector<std::pair<std::string, std::string>>{
           {"claude_set_env", R"({"key":"IS_DEMO","value":"1"})"},
           {"claude_set_top_string", R"({"key":"model","value":null})"},
           {"claude_set_attribution", R"({"hide":true})"}}) {
    const HarnessRun run = run_harness(home.path(), {"--call", cmd, args});
    EXPECT_EQ(run.status, 1) << cmd;
    // The text in the brackets is left unchecked, so the test does not depend on the wording of
    // the JSON parser's message.
    EXPECT_TRUE(run.err.starts_with("refusing to write: ~/.claude/settings.json is not valid JSON ("))
        << run.err;
    EXPECT_TRUE(run.err.ends_with("). Fix or remove the file first.\n")) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(read_file(home / ".claude/settings.json"), "not json");
  // No backup folder either: the file is parsed and refused before the backup step begins.
  EXPECT_FALSE(fs::exists(home / ".claude/backups"));
}

TEST(AiToolsHarness, ArgumentsAndRefusedKeys) {
  TempDir home;
  // error holds the beginning of the expected message. The lists of permitted names that follow
  // "only" can therefore grow without touching this table. An empty key has a message of its own
  // and is not reported as a name outside the list.
  const struct {
    std::string cmd, args, error;
  } cases[] = {
      {"claude_set_env", R"({"value":"1"})", "invalid args `key` for command `claude_set_env`"},
      {"claude_set_env", R"({"key":"","value":"1"})", "empty env key"},
      {"claude_set_top_string", R"({"key":"","value":"1"})", "empty key"},
      {"claude_set_env", R"({"key":"ANTHROPIC_BASE_URL","value":"http://x"})",
       "claude_set_env changes only "},
      {"claude_set_top_string", R"({"key":"apiKeyHelper","value":"x"})",
       "claude_set_top_string changes only "},
      {"claude_set_attribution", R"({"hide":"yes"})",
       "invalid args `hide` for command `claude_set_attribution`"},
      {"shell_env_scan", R"({"keys":["ANTHROPIC_API_KEY"]})", "shell_env_scan answers only "},
      {"shell_env_scan", R"({"keys":"CLAUDE_EFFORT"})", "invalid args `keys` for command `shell_env_scan`"},
  };
  for (const auto& c : cases) {
    const HarnessRun run = run_harness(home.path(), {"--call", c.cmd, c.args});
    EXPECT_EQ(run.status, 1) << c.cmd << " " << c.args;
    EXPECT_TRUE(run.err.starts_with(c.error)) << run.err;
  }
  // Every case must be refused before anything is written, and so not even the settings folder may
  // appear.
  EXPECT_FALSE(fs::exists(home / ".claude"));
}

TEST(AiToolsHarness, LiveQuotaOptIn) {
  TempDir home;
  // Each call is a process of its own, so changes to the file or the variable take effect without
  // any state carried over from the previous call.
  EXPECT_EQ(run_harness(home.path(), {"--call", "usage_live_quota_enabled"}).out, "false\n");
  EXPECT_EQ(run_harness(home.path(), {"--call", "usage_live_quota_enabled"}, {"QUENK_USAGE_LIVE=1"}).out,
            "true\n");
  write_file(home / ".quenk/usage-settings.json", R"({"liveQuota":"true"})");
  EXPECT_EQ(run_harness(home.path(), {"--call", "usage_live_quota_enabled"}).out, "false\n");
  EXPECT_EQ(run_harness(home.path(), {"--call", "usage_live_quota_enabled"}, {"QUENK_USAGE_LIVE=yes"}).out,
            "false\n");
  write_file(home / ".quenk/usage-settings.json", R"({"liveQuota":true})");
  EXPECT_EQ(run_harness(home.path(), {"--call", "usage_live_quota_enabled"}).out, "true\n");
}

TEST(AiToolsHarness, ShellEnvScan) {
  TempDir home;
  write_file(home / ".zshrc", "export CLAUDE_EFFORT=\"high\" # c\nexport ANTHROPIC_API_KEY=sk-secret\n");
  write_file(home / ".profile", "CLAUDE_EFFORT = 'x y'\n");
  const HarnessRun run = run_harness(
      home.path(), {"--call", "shell_env_scan", R"({"keys":["CLAUDE_EFFORT","ANTHROPIC_MODEL"]})"});
  ASSERT_EQ(run.status, 0) << run.err;
  // .profile is read after .zshrc, so "x y" replaces "high". ANTHROPIC_MODEL was asked for but is
  // not set anywhere, and it is left out instead of being answered with null.
  EXPECT_EQ(run.out, "{\n  \"CLAUDE_EFFORT\": \"x y\"\n}\n");
}

// A settings document large enough that reading, re-sorting and writing it
// take a while: its bytes before and after claude_set_env IS_DEMO=1.
std::pair<std::string, std::string> large_settings() {
  // 4000 values of 2000 characters make about 8 MB. The json type keeps its keys sorted, so the
  // second dump doubles as the exact text the command should write.
  nlohmann::json doc;
  for (int i = 0; i < 4000; ++i)
    doc["k" + std::to_string(i)] = std::string(2000, static_cast<char>('a' + i % 26));
  // Dumped before env is added; taken afterwards, the old bytes would already contain the change.
  std::string old_bytes = doc.dump();
  doc["env"] = {{"IS_DEMO", "1"}};
  return {old_bytes, doc.dump(2, ' ', false) + "\n"};
}

std::unique_ptr<quenk::ChildProcess> start_set_env(const fs::path& home,
                                                   std::vector<std::string> prefix = {}) {
  quenk::SpawnOptions options;
  // With a prefix, its first word becomes the program and the harness path moves into the
  // arguments. For the file size limit this gives prlimit, --fsize=N, the harness and then the
  // harness's own arguments.
  options.program = prefix.empty() ? kHarness : prefix.front();
  if (!prefix.empty()) options.args.assign(prefix.begin() + 1, prefix.end());
  if (!prefix.empty()) options.args.push_back(kHarness);
  for (const char* a : {"--call", "claude_set_env", R"({"key":"IS_DEMO","value":"1"})"})
    options.args.push_back(a);
  options.env = env_for(home, {});
  // Nobody reads the outputs of this run, so they are discarded; an unread pipe could fill up and
  // stall it.
  options.stdout_to_null = true;
  options.stderr_to_null = true;
  options.stdin_from_null = true;
  auto [child, error] = quenk::ChildProcess::spawn(options);
  EXPECT_TRUE(child) << error;
  return std::move(child);
}

// The write dies half-way (the file size limit stands in for a full disk
// and kills the process with SIGXFSZ): the settings file keeps its old bytes.
TEST(AiToolsHarness, WriteKilledHalfWayLeavesTheOldBytes) {
  TempDir home;
  const auto [old_bytes, new_bytes] = large_settings();
  write_file(home / ".claude/settings.json", old_bytes);
  // Today's backup exists already, so the settings file is the first thing written.
  write_file(home / (".claude/backups/settings." + quenk::ai_tools::utc_timestamp().substr(0, 10) + ".json"),
             "{}");
  // The limit is half the old size and the new text is longer than the old one, so the write is
  // certain to cross it.
  auto child =
      start_set_env(home.path(), {"/usr/bin/prlimit", "--fsize=" + std::to_string(old_bytes.size() / 2)});
  ASSERT_TRUE(child);
  const int status = child->wait();
  // prlimit replaces itself with the harness, so the signal shows up directly in the status of the
  // process started here.
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of settings.
  EXPECT_TRUE(read_file(home / ".claude/settings.json") == old_bytes) << "the settings file was cut";
}

// Temporary copies of settings.json that a run writes in `dir` first.
bool is_copy(const fs::path& file) {
  // These two ends must match the names the command gives its temporary copies. If that naming
  // changed, the progress check would see nothing until settings.json itself was replaced.
  const std::string name = file.filename().string();
  return name.starts_with(".settings.json.") && name.ends_with(".tmp");
}

// How many bytes of the new settings a run has written in `dir` so far: the
// size of its temporary copy, or of settings.json once that is no longer
// the file `before` describes (replaced, or written over in place).
std::uintmax_t written_so_far(const fs::path& dir, const struct stat& before) {
  std::uintmax_t size = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    struct stat st {};
    // The copy can be renamed between the listing and this call, so an entry that has vanished is
    // skipped and not treated as a failure.
    if (::stat(entry.path().c_str(), &st) != 0) continue;
    // A replacement by rename shows as a new inode, and writing in place shows as a new size. The
    // untouched old file must not count, since its size alone would pass most of the waiting
    // points.
    const bool changed = entry.path().filename() == "settings.json" &&
                         (st.st_ino != before.st_ino || st.st_size != before.st_size);
    if (changed || is_copy(entry.path())) size = std::max(size, static_cast<std::uintmax_t>(st.st_size));
  }
  return size;
}

// A change killed at any moment leaves the old or the new file, whole: at
// once, at points through the writing of the new settings, and once they
// are written whole. Each round waits for its point in the run (or the
// run's end), however slow the machine is.
TEST(AiToolsHarness, WriteKilledAtAnyMomentLeavesOldOrNewBytes) {
  TempDir home;
  const auto [old_bytes, new_bytes] = large_settings();
  const fs::path dir = home / ".claude";
  write_file(dir / "settings.json", old_bytes);
  // A whole run; it also takes today's backup, so later runs only replace the file.
  start_set_env(home.path())->wait();
  // Confirms that new_bytes is exactly what an undisturbed run produces. Without this, the rounds
  // below could not tell a whole new file from a damaged one.
  ASSERT_TRUE(read_file(dir / "settings.json") == new_bytes);

  constexpr int rounds = 10;
  for (int round = 0; round < rounds; ++round) {
    std::error_code ec;
    // A leftover copy would be counted as progress of the next run, and the kill would then come
    // too early.
    for (const auto& entry : fs::directory_iterator(dir, ec))
      if (is_copy(entry.path())) fs::remove(entry.path(), ec);  // left by a killed run
    write_file(dir / "settings.json", old_bytes);
    struct stat before {};
    // Taken after the old bytes are back in place and before the run starts, so any later
    // difference is that run's doing.
    ASSERT_EQ(::stat((dir / "settings.json").c_str(), &before), 0);
    auto child = start_set_env(home.path());
    ASSERT_TRUE(child);
    // Spreads the points evenly from 0 in round 0 to the full size in round 9; round 3 waits for a
    // third of the new bytes. Multiplying before dividing matters, because round / 9 in integers
    // would be 0 for every round but the last.
    const std::uintmax_t point = new_bytes.size() * round / (rounds - 1);
    // wait_for both paces the polling and ends the loop once the run has finished, so a point that
    // is never observed cannot hang the test. Round 0 skips the wait and kills at once.
    while (round > 0 && written_so_far(dir, before) < point && !child->wait_for(1ms)) {
    }
    child->signal(SIGKILL);
    // The process must be gone before the file is read, or it could still be replaced during the
    // check.
    child->wait();
    const std::string now = read_file(dir / "settings.json");
    // Old bytes are a correct result even in the last round: the copy may be complete while the
    // rename has not happened yet.
    EXPECT_TRUE(now == old_bytes || now == new_bytes)
        << "round " << round << ": the settings file is neither the old nor the new one (" << now.size()
        << " bytes)";
  }
}

}  // namespace
