// The model and effort Claude Code runs with: process command lines first,
// then the newest session transcript.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ai_tools/claude_live_state.hpp"
#include "startup_test_support.hpp"

using namespace quenk::testing;
namespace ai = quenk::ai_tools;

namespace {

// Comparing the serialized text puts nulls, member names and member order into the expectation
// along with the values.
std::string state_text(const ai::LiveModelState& s) { return ai::to_json(s).dump(); }

// Must come after the file's last write, which would otherwise reset the time. Both the access and
// the modification time get whole seconds, and a symbolic link would be stamped itself instead of
// its target.
void set_mtime(const fs::path& p, long sec) {
  timespec times[2] = {{sec, 0}, {sec, 0}};
  utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Puts the line with the model first and lines_from_end - 1 filler lines after it. For 200 that
// makes 199 fillers, so the model sits on exactly the 200th line counted from the end.
std::string transcript_with_model_at(size_t lines_from_end) {
  std::string text = R"({"message":{"model":"claude-far","effortLevel":"low"}})"
                     "\n";
  for (size_t i = 1; i < lines_from_end; ++i)
    text += R"({"type":"user","message":{"role":"user"}})"
            "\n";
  return text;
}

}  // namespace

TEST(ClaudeLiveState, ProcessLinesTable) {
  struct Row {
    std::string name, ps;
    std::string expect;
  };
  // A line counts when the file name of its first word is exactly claude, so a full path matches
  // while claude-code and a script run by node do not. Each field keeps the first value found: in
  // the two-line row the model stays "a" although the second line says "b", yet that line still
  // supplies the missing effort.
  const std::vector<Row> rows = {
      {"path, flag with value and flag=value", "COMMAND\n/usr/local/bin/claude --model opus --effort=high\n",
       R"({"model":"opus","effort":"high","source":"ps"})"},
      {"claude-code is another program", "claude-code --model x\n",
       R"({"model":null,"effort":null,"source":null})"},
      {"a script run by node", "node /opt/claude --model y\n",
       R"({"model":null,"effort":null,"source":null})"},
      {"--model as the last word", "claude --model\n", R"({"model":null,"effort":null,"source":null})"},
      {"the word after a flag is a word too", "claude --model --effort high\n",
       R"({"model":"--effort","effort":"high","source":"ps"})"},
      {"first value wins across lines", "claude --model a\r\nclaude --model b --effort e\n",
       R"({"model":"a","effort":"e","source":"ps"})"},
      {"effort first still gives source ps", "  claude  --effort=max\n",
       R"({"model":null,"effort":"max","source":"ps"})"},
      {"invalid UTF-8 is replaced", "claude --model a\xff\n",
       R"({"model":"a)"
       "\xEF\xBF\xBD"
       R"(","effort":null,"source":"ps"})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The reader fills in the state it is handed, so every row needs an empty one; values left
    // from an earlier row would win over the new ones.
    ai::LiveModelState s;
    ai::read_process_lines(row.ps, s);
    EXPECT_EQ(state_text(s), row.expect);
  }
}

TEST(ClaudeLiveState, TranscriptTable) {
  struct Row {
    std::string name, text, expect;
  };
  const std::vector<Row> rows = {
      {"last line under message",
       R"({"type":"x"})"
       "\n"
       R"({"message":{"model":"opus-x","effortLevel":"high"}})"
       "\n",
       R"({"model":"opus-x","effort":"high","source":"session"})"},
      {"bare value, the last line wins",
       R"({"model":"old"})"
       "\n"
       R"({"model":"new","reasoning_effort":"low"})",
       R"({"model":"new","effort":"low","source":"session"})"},
      {"unparsable lines are skipped",
       "not json\n"
       R"({"effort":"medium"})"
       "\n{\n",
       R"({"model":null,"effort":"medium","source":"session"})"},
      {"the 200th line from the end is read", transcript_with_model_at(200),
       R"({"model":"claude-far","effort":"low","source":"session"})"},
      {"250 lines from the end is not", transcript_with_model_at(250),
       R"({"model":null,"effort":null,"source":null})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ai::LiveModelState s;
    ai::read_transcript(row.text, s);
    EXPECT_EQ(state_text(s), row.expect);
  }
}

TEST(ClaudeLiveState, NewestTranscriptAndTheRunningProcesses) {
  TempDir home;
  const fs::path projects = home / ".claude/projects";
  write_file(projects / "a/old.jsonl", R"({"message":{"model":"m-old","effort":"low"}})"
                                       "\n");
  // The times decide the outcome: 1000 for the old transcript and 2000 for the two that may win.
  // The three decoys below get 9000, so each of them would be picked if the rule that excludes it
  // stopped working.
  set_mtime(projects / "a/old.jsonl", 1000);
  write_file(projects / "b/new.jsonl", R"({"message":{"model":"m-new","effortLevel":"high"}})"
                                       "\n");
  set_mtime(projects / "b/new.jsonl", 2000);
  write_file(projects / "b/same-time.jsonl", R"({"model":"m-tie"})"
                                             "\n");
  set_mtime(projects / "b/same-time.jsonl", 2000);
  // First decoy: the newest time, but not a .jsonl file.
  write_file(projects / "b/newer.txt", "{}");
  set_mtime(projects / "b/newer.txt", 9000);
  // Second decoy: six folders below projects, deeper than the search goes.
  write_file(projects / "1/2/3/4/5/6/deep.jsonl", R"({"model":"m-deep"})"
                                                  "\n");
  set_mtime(projects / "1/2/3/4/5/6/deep.jsonl", 9000);
  TempDir elsewhere;
  write_file(elsewhere / "linked.jsonl", R"({"model":"m-link"})"
                                         "\n");
  set_mtime(elsewhere / "linked.jsonl", 9000);
  // Third decoy: a recent transcript reachable only through a linked folder, which the search must
  // not follow.
  fs::create_directory_symlink(elsewhere.path(), projects / "link");

  std::optional<ai::NewestFile> best;
  ai::newest_jsonl(projects, best, 0);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->mtime.tv_sec, 2000);
  // Two files share the time 2000 and the order of a folder listing is unspecified, so either name
  // is a correct answer.
  EXPECT_TRUE(best->path.filename() == "new.jsonl" || best->path.filename() == "same-time.jsonl");

  // A stub "ps" with only a model: the effort comes from the transcript, the source stays "ps".
  TempDir bin;
  // The stub exits with 3 unless its first two arguments are -Ao and command, so a change in how
  // ps is called would lose the model and fail the expectation below.
  write_file(
      bin / "ps",
      "#!/bin/sh\n[ \"$1 $2\" = \"-Ao command\" ] || exit 3\nprintf 'COMMAND\\nclaude --model from-ps\\n'\n",
      true);
  // Breaks the tie before the effort is checked. Were same-time.jsonl still at 2000, it could be
  // chosen, and as it holds no effort the result would depend on listing order.
  set_mtime(projects / "b/same-time.jsonl", 1500);
  auto s = ai::claude_live_state(home.path(), (bin / "ps").string());
  EXPECT_EQ(state_text(s), R"({"model":"from-ps","effort":"high","source":"ps"})");

  // No ps at all: the transcript alone.
  auto t = ai::claude_live_state(home.path(), (bin / "missing-ps").string());
  // With ps unavailable, both fields come from new.jsonl and the source changes to "session". A
  // program that cannot be started is not an error here.
  EXPECT_EQ(state_text(t), R"({"model":"m-new","effort":"high","source":"session"})");
  // No home: nothing, and no failure.
  EXPECT_EQ(state_text(ai::claude_live_state(std::nullopt, (bin / "missing-ps").string())),
            R"({"model":null,"effort":null,"source":null})");
}
