// What a new session runs: shell choice, login flag, working folder and the
// prepared environment.
#include "pty_manager/shell_plan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using quenk::pty::plan_shell;

namespace {

// Checks the plan for a new session: which program starts, with what arguments, in which folder
// and with what environment. A table covers the choice of shell and folder, each row giving the
// input environment, the files that exist and the expected plan. Existence is asked through a
// callback, so no row depends on the shells installed on the machine. A separate test follows
// individual variables through the prepared environment.
struct PlanCase {
  const char* name;
  std::vector<std::string> env;
  std::set<std::string> existing;
  std::string program;
  std::vector<std::string> args;
  std::string cwd;
};

// Order matters: the first one that exists is taken. With only bash and sh present, the plan picks
// /bin/bash.
const std::vector<std::string> kFallbacks{"/bin/zsh", "/bin/bash", "/bin/sh"};

// Short names in test listings.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class ShellPlanTable : public ::testing::TestWithParam<PlanCase> {};

TEST_P(ShellPlanTable, ChoosesShellArgumentsAndFolder) {
  const PlanCase& c = GetParam();
  auto plan = plan_shell(c.env, kFallbacks, [&](const std::string& p) { return c.existing.count(p) > 0; });
  EXPECT_EQ(plan.program, c.program);
  EXPECT_EQ(plan.args, c.args);
  EXPECT_EQ(plan.cwd, c.cwd);
  // Whole entries are counted, so the chosen program has to be announced exactly once, also when
  // it replaces the shell the user had set.
  EXPECT_EQ(std::count(plan.env.begin(), plan.env.end(), "SHELL=" + c.program), 1);
}

// SHELL is used only if its file exists and its value is valid UTF-8; the last row lists the odd
// path as existing, so only its encoding rules it out. If no fallback exists either, the plan
// still names /bin/sh. The login flag is left out for nu and tcsh, and when QUENK_NO_LOGIN_SHELL
// is exactly "1", without a trailing blank. A missing or undecodable HOME starts in the root
// folder. Case names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Plans, ShellPlanTable,
    ::testing::Values(
        PlanCase{"unset_shell_uses_first_existing_fallback",
                 {"HOME=/home/u"},
                 {"/bin/bash", "/bin/sh"},
                 "/bin/bash",
                 {"-l"},
                 "/home/u"},
        PlanCase{"missing_shell_file_falls_back",
                 {"SHELL=/nope/zsh", "HOME=/h"},
                 {"/bin/sh"},
                 "/bin/sh",
                 {"-l"},
                 "/h"},
        PlanCase{"no_fallback_exists", {"HOME=/h"}, {}, "/bin/sh", {"-l"}, "/h"},
        PlanCase{"upper_case_name_is_lowered",
                 {"SHELL=/opt/FISH", "HOME=/h"},
                 {"/opt/FISH"},
                 "/opt/FISH",
                 {"-l"},
                 "/h"},
        PlanCase{
            "nu_gets_no_flag", {"SHELL=/usr/bin/nu", "HOME=/h"}, {"/usr/bin/nu"}, "/usr/bin/nu", {}, "/h"},
        PlanCase{"tcsh_gets_no_flag", {"SHELL=/bin/tcsh", "HOME=/h"}, {"/bin/tcsh"}, "/bin/tcsh", {}, "/h"},
        PlanCase{"no_login_exactly_one",
                 {"SHELL=/bin/bash", "QUENK_NO_LOGIN_SHELL=1", "HOME=/h"},
                 {"/bin/bash"},
                 "/bin/bash",
                 {},
                 "/h"},
        PlanCase{"no_login_other_values_ignored",
                 {"SHELL=/bin/bash", "QUENK_NO_LOGIN_SHELL=yes", "HOME=/h"},
                 {"/bin/bash"},
                 "/bin/bash",
                 {"-l"},
                 "/h"},
        PlanCase{"no_login_with_blank_ignored",
                 {"SHELL=/bin/bash", "QUENK_NO_LOGIN_SHELL=1 ", "HOME=/h"},
                 {"/bin/bash"},
                 "/bin/bash",
                 {"-l"},
                 "/h"},
        PlanCase{"home_unset_starts_in_root", {"SHELL=/bin/dash"}, {"/bin/dash"}, "/bin/dash", {"-l"}, "/"},
        PlanCase{"home_not_utf8_starts_in_root",
                 {"SHELL=/bin/dash", "HOME=/h\xFF"},
                 {"/bin/dash"},
                 "/bin/dash",
                 {"-l"},
                 "/"},
        PlanCase{"shell_not_utf8_is_unusable",
                 {"SHELL=/bin/b\xFFsh", "HOME=/h"},
                 {"/bin/b\xFFsh", "/bin/sh"},
                 "/bin/sh",
                 {"-l"},
                 "/h"}),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

std::vector<std::string> values_of(const std::vector<std::string>& env, const std::string& key) {
  std::vector<std::string> out;
  for (const auto& e : env) {
    // The equals sign belongs to the match, so TERM doesn't also find TERM_PROGRAM.
    if (e.rfind(key + "=", 0) == 0) out.push_back(e.substr(key.size() + 1));
  }
  return out;
}

TEST(ShellPlan, EnvironmentOverridesKeepTheRestAndDropNoColor) {
  // RAW holds a byte that opens a two-byte character with no valid second byte, so the entry isn't
  // UTF-8.
  const std::vector<std::string> env{"HOME=/h",           "TERM=dumb", "NO_COLOR=1",
                                     "KEEP=me",           "RAW=\xC3(", "AGY_CLI_HIDE_ACCOUNT_INFO=0",
                                     "TERM_PROGRAM=other"};
  auto plan = plan_shell(env, kFallbacks, [](const std::string& p) { return p == "/bin/sh"; });
  EXPECT_TRUE(values_of(plan.env, "NO_COLOR").empty());
  using V = std::vector<std::string>;
  // The result lists every entry for the key, so comparing with a single value also shows that
  // "dumb" was replaced and not kept beside the new one.
  EXPECT_EQ(values_of(plan.env, "TERM"), V{"xterm-256color"});
  EXPECT_EQ(values_of(plan.env, "COLORTERM"), V{"truecolor"});
  EXPECT_EQ(values_of(plan.env, "FORCE_COLOR"), V{"1"});
  EXPECT_EQ(values_of(plan.env, "CLICOLOR"), V{"1"});
  EXPECT_EQ(values_of(plan.env, "CLICOLOR_FORCE"), V{"1"});
  EXPECT_EQ(values_of(plan.env, "TERM_PROGRAM"), V{"Quenkdesk"});
  // Unlike the terminal variables, a value the user has set is kept here.
  EXPECT_EQ(values_of(plan.env, "AGY_CLI_HIDE_ACCOUNT_INFO"), V{"0"});
  EXPECT_EQ(values_of(plan.env, "KEEP"), V{"me"});
  EXPECT_EQ(values_of(plan.env, "RAW"), V{"\xC3("});  // passed on unchanged
  EXPECT_EQ(values_of(plan.env, "SHELL"), V{"/bin/sh"});

  // The empty string stands for a variable that isn't set. Unset or not UTF-8, it becomes "1".
  for (const auto& agy : std::vector<std::string>{"", "AGY_CLI_HIDE_ACCOUNT_INFO=\xFF"}) {
    std::vector<std::string> e{"HOME=/h"};
    if (!agy.empty()) e.push_back(agy);
    auto p = plan_shell(e, kFallbacks, [](const std::string&) { return false; });
    EXPECT_EQ(values_of(p.env, "AGY_CLI_HIDE_ACCOUNT_INFO"), V{"1"});
  }
}

}  // namespace
