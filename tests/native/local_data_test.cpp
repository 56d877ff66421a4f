// The user-data folder's commands through the command harness, each run with
// its own home folder: configuration flags, session logs, the desktop
// launcher (a stand-in xdg-open on PATH that records its arguments), the
// local models and their download from a local HTTPS server with a CA made
// at test time.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/local_data/session_logs.hpp"
#include "cmd_harness_client.hpp"
#include "fake_https.hpp"
#include "startup_test_support.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using quenk::testing::FakeHttps;
using quenk::testing::Harness;
using quenk::testing::read_file;
using quenk::testing::TempDir;
using quenk::testing::write_file;

namespace {

// Gives byte i the value i % 251, so byte 251 is 0 again. The period is odd on purpose of the
// comparison: a lost 4096-byte block shifts the pattern by 80 and shows up as a mismatch, where a
// period of 256 would line up again.
std::string pattern_bytes(size_t n) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(i % 251);
  return out;
}

// Returns the digest as 64 lowercase hex digits. GLib allocates the text; the returned std::string
// copies it before g_autofree frees it.
std::string sha256_hex(const std::string& bytes) {
  g_autofree gchar* sum = g_compute_checksum_for_data(
      G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  return sum;
}

// Sorts the bare names because directory iteration has no fixed order. The error_code form of the
// iterator keeps a missing folder from throwing, so an empty result means either an empty folder
// or none at all.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// GoogleTest builds a new fixture for each test, so tests share no home folder. data() merely
// computes a path; the folder appears when a command or the test itself creates it.
class LocalData : public ::testing::Test {
 protected:
  fs::path home() const { return home_.path(); }
  fs::path data() const { return home_.path() / ".quenkdesk"; }
  TempDir home_;
};

TEST_F(LocalData, ConfigFlagsReadAnyValueAndWriteSortedPrettyWithoutNewline) {
  Harness h(home());
  json r = h.call("quenk_read_config");
  // On a fresh home the read answers an empty object and creates the data folder, but writes no
  // config file.
  EXPECT_EQ(r["value"], json::object());
  EXPECT_TRUE(fs::is_directory(data()));
  EXPECT_FALSE(fs::exists(data() / "config.json"));

  // Each row is the file's text before and after setting beta to true. An array and malformed text
  // cannot hold a key, so both give way to a new object; the third row keeps its other keys and
  // comes out in the order a, beta, z.
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {
      {"[1,2]", "{\n  \"beta\": true\n}"},
      {"{not json", "{\n  \"beta\": true\n}"},
      {"{\"z\":1,\"a\":false,\"beta\":false}", "{\n  \"a\": false,\n  \"beta\": true,\n  \"z\": 1\n}"},
  };
  for (const auto& c : cases) {
    write_file(data() / "config.json", c.before);
    // A read hands back valid JSON of whatever shape, even the array that the following write
    // discards. The malformed row could not be compared this way.
    if (std::string(c.before) == "[1,2]") {
      EXPECT_EQ(h.call("quenk_read_config")["value"], json::parse("[1,2]"));
    }
    r = h.call("quenk_set_config_bool", {{"key", "beta"}, {"value", true}});
    EXPECT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(read_file(data() / "config.json"), c.after) << c.before;
  }
  // Replaced, not rewritten in place: no temporary file stays behind.
  EXPECT_EQ(names_in(data()), std::vector<std::string>{"config.json"});

  // An empty file is not the same as a missing one: it exists but does not parse, so the read
  // fails instead of answering an empty object.
  write_file(data() / "config.json", "");
  r = h.call("quenk_read_config");
  EXPECT_EQ(r["ok"], false);
  EXPECT_FALSE(r["error"].get<std::string>().empty());
  // The string "yes" is not converted to a boolean; the error has to mention the offending
  // argument.
  r = h.call("quenk_set_config_bool", {{"key", "beta"}, {"value", "yes"}});
  EXPECT_EQ(r["ok"], false);
  EXPECT_NE(r["error"].get<std::string>().find("value"), std::string::npos);
}

TEST_F(LocalData, SessionLogsAreSavedWithTheirByteSizeAndOptionalRawCopy) {
  Harness h(home());
  // The é takes two bytes in UTF-8, so this text has 11 characters but a size of 12. A count of
  // characters would fail the size check below.
  json r = h.call("save_session_log", {{"content", "é and more\n"}});
  ASSERT_EQ(r["ok"], true) << r.dump();
  const json& saved = r["value"];
  ASSERT_EQ(saved.size(), 3u);
  // The JSON object keeps its keys sorted, which puts filename ahead of filepath and size.
  EXPECT_EQ(saved.begin().key(), "filename");
  EXPECT_EQ(saved["size"], std::string("é and more\n").size());
  const std::string name = saved["filename"];
  EXPECT_EQ(name.rfind("session-", 0), 0u);
  EXPECT_EQ(saved["filepath"], (data() / "sessions" / name).string());
  EXPECT_EQ(read_file(data() / "sessions" / name), "é and more\n");
  // Without rawContent the folder holds just the one log, with no raw copy or temporary file
  // beside it.
  EXPECT_EQ(names_in(data() / "sessions"), std::vector<std::string>{name});
  struct stat st {};
  ASSERT_EQ(::stat((data() / "sessions" / name).c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and leaves the permissions, which must be read
  // and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "terminal output stays the owner's";

  r = h.call("save_session_log", {{"content", "clean"}, {"rawContent", "\x1b[31mraw\x1b[0m"}});
  ASSERT_EQ(r["ok"], true) << r.dump();
  std::string log = r["value"]["filename"];
  // Dropping the four characters of ".log" gives the shared stem: session-X.log pairs with
  // session-X.raw.log. The raw copy must keep its escape sequences byte for byte.
  const std::string raw = log.substr(0, log.size() - 4) + ".raw.log";
  EXPECT_EQ(read_file(data() / "sessions" / raw), "\x1b[31mraw\x1b[0m");
}

// A disk that fills up mid-write (here a file size limit in a child
// process): the call fails with the system's text and leaves no file.
TEST_F(LocalData, AFullDiskLeavesNoCutOffSessionLog) {
  const fs::path sessions = data() / "sessions";
  // Created ahead of the fork so that the child's failure can come from writing the log and not
  // from a missing folder.
  fs::create_directories(sessions);
  // The size limit holds for a whole process and a lowered hard limit cannot normally be raised
  // again, so a child takes it and the test process stays unaffected.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("HOME", home().c_str(), 1);
    ::signal(SIGXFSZ, SIG_IGN);
    // Both texts are 4096 bytes, well past 64. Going over the limit raises SIGXFSZ, which would
    // end the child; with the signal ignored, write fails with EFBIG instead.
    const struct rlimit limit { 64, 64 };
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // Called directly, since the limit applies to this process. The child reports through its exit
    // status, 0 for exactly the expected error, and leaves with _exit so that it runs none of the
    // exit handlers copied from the test process.
    auto r = quenk::local_data::save_session_log(std::string(4096, 'x'), std::string(4096, 'y'));
    ::_exit(!r && r.error == quenk::base::Error{quenk::base::ErrorCode::io, std::strerror(EFBIG)} ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // WEXITSTATUS has a meaning only after a normal exit, so a child ended by a signal fails on the
  // first half.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(names_in(sessions), std::vector<std::string>{});
}

TEST_F(LocalData, RevealAndOpenHandThePathToTheLauncherAsOneArgument) {
  TempDir bin;
  const fs::path record = bin / "calls";
  // Records the argument count with the first argument: a path split in two would show as "2:"
  // instead of "1:". Appending makes a second launch visible as an extra line, and the exit status
  // 3 shows that the launcher's own result does not turn the command into a failure.
  write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#:$1\" >> '" + record.string() + "'\nexit 3\n",
             true);
  // The folder goes in front of the inherited PATH, so this xdg-open is found before an installed
  // one while the script's other programs stay reachable.
  Harness h(home(), {}, {"PATH=" + bin.path().string() + ":" + std::getenv("PATH")});
  // Quotes, spaces and $(x) would be split or expanded if the path passed unquoted through a
  // shell.
  const fs::path odd = home() / "it's a \"file\" $(x).txt";
  write_file(odd, "x");

  // Revealing a file launches its parent folder, opening it launches the file itself. The root has
  // no parent to show, so revealing it succeeds without starting anything.
  struct Case {
    const char* cmd;
    std::string path;
    std::string error;     // empty: succeeds
    std::string launched;  // the recorded "argc:arg", empty: nothing started
  } cases[] = {
      {"reveal_in_finder", (home() / "missing.txt").string(), "file does not exist", ""},
      {"open_with_default", (home() / "missing.txt").string(), "file does not exist", ""},
      {"reveal_in_finder", "/", "", ""},
      {"reveal_in_finder", odd.string(), "", "1:" + home().string()},
      {"open_with_default", odd.string(), "", "1:" + odd.string()},
  };
  for (const auto& c : cases) {
    // Clears the previous row's call, which would otherwise be taken for this one's.
    fs::remove(record);
    json r = h.call(c.cmd, {{"path", c.path}});
    if (c.error.empty()) {
      EXPECT_EQ(r["ok"], true) << c.cmd << " " << c.path << ": " << r.dump();
      EXPECT_TRUE(r["value"].is_null());
    } else {
      EXPECT_EQ(r["error"], c.error) << c.cmd << " " << c.path;
    }
    // The answer comes once xdg-open has started; it records its call soon after.
    const std::string expected = c.launched.empty() ? "" : c.launched + "\n";
    // Polls for at most 500 × 10 ms, about five seconds. When no launch is expected, the absent
    // record already equals the empty text and the loop ends at once.
    for (int i = 0; i < 500 && (fs::exists(record) ? read_file(record) : "") != expected; ++i)
      g_usleep(10000);
    EXPECT_EQ(fs::exists(record) ? read_file(record) : "", expected) << c.cmd << " " << c.path;
  }
}

TEST_F(LocalData, ModelsAreTheGgufEntriesOfTheModelsFolder) {
  Harness h(home());
  json r = h.call("ai_list_models");
  EXPECT_EQ(r["value"], json::array());
  EXPECT_FALSE(fs::exists(data() / "models")) << "listing does not create the folder";

  // Asking for the folder creates it, unlike listing.
  r = h.call("ai_get_models_dir");
  EXPECT_EQ(r["value"], (data() / "models").string());
  EXPECT_TRUE(fs::is_directory(data() / "models"));
  for (const char* name : {"a.gguf", "b.GGUF", "c", "d.gguf.part", "notes.txt"})
    write_file(data() / "models" / name, "x");
  // A folder whose name ends in .gguf is listed too, as the entry type is not checked. The match
  // is on the exact lowercase ending, which leaves out b.GGUF and d.gguf.part.
  fs::create_directories(data() / "models" / "e.gguf");
  r = h.call("ai_list_models");
  std::vector<std::string> got = r["value"];
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{(data() / "models" / "a.gguf").string(),
                                           (data() / "models" / "e.gguf").string()}));
}

// Runs the harness against a local HTTPS server whose CA it is told to accept. The answer and the
// progress events both come out of the harness, so the helpers below separate them.
class ModelDownload : public LocalData {
 protected:
  ModelDownload() : harness_(home(), {"--download-ca", server_.ca_file()}) {}

  // Keys in extra are merged last, so a test can add sha256 or replace a default argument.
  json download(const std::string& path, const std::string& filename, const json& extra = json::object()) {
    json args = {{"url", server_.url(path)}, {"filename", filename}};
    args.update(extra);
    return harness_.call("ai_download_model", args);
  }
  // Goes through all the harness lines so far and keeps this file's events in order. The empty
  // default lets lines without an event field, such as answers, drop out.
  std::vector<json> progress(const std::string& filename) {
    std::vector<json> out;
    // A download's events are printed before its answer.
    for (const auto& l : harness_.lines())
      if (l.value("event", "") == "ai-download-progress" && l["payload"]["filename"] == filename)
        out.push_back(l["payload"]);
    return out;
  }

  // Must stay declared before harness_: members are built in this order, and the harness's
  // constructor arguments need the server's CA file.
  FakeHttps server_;
  Harness harness_;
};

TEST_F(ModelDownload, AWholeBodyBecomesTheModelWithProgressUpToAHundred) {
  const std::string body = pattern_bytes(300000);
  server_.script({{"GET /m.gguf", {{{"body_size", 300000}}}}});
  json r = download("/m.gguf", "m.gguf", {{"sha256", sha256_hex(body)}});
  ASSERT_EQ(r["ok"], true) << r.dump();
  EXPECT_EQ(r["value"], (data() / "models" / "m.gguf").string());
  EXPECT_EQ(read_file(data() / "models" / "m.gguf"), body);
  EXPECT_EQ(names_in(data() / "models"), std::vector<std::string>{"m.gguf"});

  auto events = progress("m.gguf");
  ASSERT_FALSE(events.empty());
  // Starting from 0 with a strict comparison means that even the first event must report some
  // bytes, and no event may repeat a count.
  uint64_t last = 0;
  for (const auto& e : events) {
    EXPECT_EQ(e.dump().rfind("{\"downloaded\":", 0), 0u) << "keys sorted: " << e.dump();
    EXPECT_EQ(e["total"], 300000);
    EXPECT_GT(e["downloaded"].get<uint64_t>(), last);
    last = e["downloaded"];
    // Integer division rounds down: 150000 bytes give 50, and 299999 would still give 99, so 100
    // stands for the whole body.
    EXPECT_EQ(e["percent"], last * 100 / 300000);
  }
  EXPECT_EQ(events.back()["percent"], 100);
  EXPECT_EQ(events.back()["downloaded"], 300000);

  // A file of that name is answered at once: no request, no event.
  const size_t requests = server_.log().size();
  // The URL differs from the first one, so the existing file name alone decides the answer.
  r = download("/other.gguf", "m.gguf");
  EXPECT_EQ(r["value"], (data() / "models" / "m.gguf").string());
  EXPECT_EQ(server_.log().size(), requests);
  EXPECT_EQ(progress("m.gguf").size(), events.size());
}

TEST_F(ModelDownload, WithoutALengthProgressStaysAtZeroPercent) {
  server_.script({{"GET /n.gguf", {{{"body_size", 70000}, {"no_length", true}}}}});
  json r = download("/n.gguf", "n.gguf");
  ASSERT_EQ(r["ok"], true) << r.dump();
  EXPECT_EQ(read_file(data() / "models" / "n.gguf"), pattern_bytes(70000));
  auto events = progress("n.gguf");
  ASSERT_FALSE(events.empty());
  // With no announced length the total is reported as 0, and the percentage stays 0 instead of
  // being divided by it. The byte count still rises to the full 70000.
  for (const auto& e : events) {
    EXPECT_EQ(e["total"], 0);
    EXPECT_EQ(e["percent"], 0);
  }
  EXPECT_EQ(events.back()["downloaded"], 70000);
}

TEST_F(ModelDownload, AnIncompleteOrWrongBodyLeavesNoModelAndNoTemporaryFile) {
  server_.script({
      {"GET /cut.gguf", {{{"body_size", 300000}, {"stall_after", 150000}, {"stall_ms", 0}}}},
      {"GET /missing.gguf", {{{"status", 404}, {"body", "<html>not found</html>"}}}},
      {"GET /other.gguf", {{{"body_size", 1000}}}},
  });
  // An empty error_part is found in every text, so the cut body needs to fail but with no
  // particular wording. The 404 row has a body of its own, which must not be saved as a model.
  struct Case {
    const char* path;
    json extra;
    const char* error_part;
  } cases[] = {
      {"/cut.gguf", json::object(), ""},
      {"/missing.gguf", json::object(), "404"},
      {"/other.gguf", {{"sha256", std::string(64, '0')}}, "checksum mismatch"},
  };
  for (const auto& c : cases) {
    // All rows use one file name on purpose: a model left by an earlier row would be answered as
    // already present, and the next row would wrongly succeed.
    json r = download(c.path, "model.gguf", c.extra);
    EXPECT_EQ(r["ok"], false) << c.path;
    EXPECT_NE(r["error"].get<std::string>().find(c.error_part), std::string::npos)
        << c.path << ": " << r.dump();
    EXPECT_EQ(names_in(data() / "models"), std::vector<std::string>{}) << c.path;
  }
  EXPECT_EQ(harness_.call("ai_list_models")["value"], json::array());
}

TEST_F(ModelDownload, BadNamesAndPlainHttpAreRefusedBeforeAnyRequest) {
  // Covers names that leave the folder, name a subfolder, start with a dot or are empty, and the
  // two directory entries themselves.
  for (const char* name : {"../x.gguf", "a/b.gguf", ".hidden.gguf", "", ".", ".."}) {
    json r = download("/x.gguf", name);
    EXPECT_EQ(r["ok"], false) << name;
    EXPECT_NE(r["error"].get<std::string>().find("invalid model file name"), std::string::npos) << r.dump();
  }
  // Aimed at the port the server really listens on, so the refusal comes from the scheme and not
  // from a closed port.
  json r = harness_.call(
      "ai_download_model",
      {{"url", "http://127.0.0.1:" + std::to_string(server_.port()) + "/x.gguf"}, {"filename", "x.gguf"}});
  EXPECT_NE(r["error"].get<std::string>().find("only https"), std::string::npos) << r.dump();
  r = harness_.call("ai_download_model", {{"url", "file:///etc/passwd"}, {"filename", "x.gguf"}});
  EXPECT_EQ(r["ok"], false);
  // One check for all the calls above: none of them got as far as a logged request.
  EXPECT_TRUE(server_.log().empty());
  EXPECT_FALSE(fs::exists(data() / "models" / "x.gguf"));
}

}  // namespace
