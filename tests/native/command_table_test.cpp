// The one command table against the capability: every granted name has a
// command or waits on the not-built list, never both; nothing is registered
// that the page may not call, but the surface's withheld commands, which no window is granted.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "app/commands/command_list.hpp"
#include "shell/capability.hpp"

using namespace quenk::commands;

TEST(CommandTable, EveryGrantedNameIsRegisteredOrListedAsNotBuilt) {
  const auto table = all_commands();
  const auto registered = table->names();
  // The two iterators come from separate calls, so commands_not_built() must refer to one lasting
  // list; a fresh container per call would give a broken range. The withheld set below relies on
  // the same.
  const std::set<std::string> not_built(commands_not_built().begin(), commands_not_built().end());
  for (const auto& name : quenk::shell::granted_commands()) {
    const bool has = table->find(name) != nullptr;
    const bool waits = not_built.count(name) > 0;
    // Together the two checks demand exactly one of the states, so building a command and taking
    // its name off the list belong in the same change.
    EXPECT_TRUE(has || waits) << name << " is granted but neither registered nor listed as not built";
    EXPECT_FALSE(has && waits) << name << " is registered: remove it from commands_not_built()";
  }
  const std::set<std::string> withheld(commands_withheld().begin(), commands_withheld().end());
  for (const auto& name : registered)
    EXPECT_TRUE(quenk::shell::is_granted(name) || withheld.count(name))
        << name << " is registered but not granted in config/capability.json";
  // A withheld name has to be registered and ungranted at once; granting it later means removing
  // it from this list.
  for (const auto& name : withheld) {
    EXPECT_NE(table->find(name), nullptr) << name << " is listed as withheld but not registered";
    EXPECT_FALSE(quenk::shell::is_granted(name)) << name << " is listed as withheld but granted";
  }
  for (const auto& name : not_built)
    EXPECT_TRUE(quenk::shell::is_granted(name)) << name << " is listed as not built but not granted";
}

TEST(CommandTable, NotBuiltListIsSortedWithoutRepeats) {
  const auto list = commands_not_built();
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
  // adjacent_find sees only equal neighbours, so it proves there are no repeats only because the
  // list is sorted: "a, b, a" would pass here and fail above.
  EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
}

// Takes one sample command from each family, not the whole family.
TEST(CommandTable, WindowShellFamiliesRunOnTheMainThread) {
  const auto table = all_commands();
  for (const char* name : {"app.version", "event.listen", "window.start_dragging", "clipboard.read_text",
                           "notification.notify", "updater.check", "process.exit", "shell.open"}) {
    const Command* c = table->find(name);
    // Stops before the pointer is used in the next check.
    ASSERT_NE(c, nullptr) << name;
    EXPECT_EQ(c->run, RunOn::main) << name;
  }
}
