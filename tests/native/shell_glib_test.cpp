// GLib resources with owners: signal handlers end with the object that
// connected them, and main-thread-only code stops a caller from another
// thread.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <thread>

#include "base/main_thread.hpp"
#include "shell/signal_connections.hpp"

using quenk::shell::SignalConnections;

namespace {

void count_activation(GSimpleAction*, GVariant*, gpointer data) { ++*static_cast<int*>(data); }

}  // namespace

TEST(SignalConnections, HandlersEndWithTheirOwner) {
  g_autoptr(GSimpleAction) action = g_simple_action_new("probe", nullptr);
  int calls = 0;
  {
    SignalConnections owner;
    owner.connect(action, "activate", G_CALLBACK(count_activation), &calls);
    owner.connect(action, "activate", G_CALLBACK(count_activation), &calls);
    EXPECT_EQ(owner.live(), 2u);
    g_action_activate(G_ACTION(action), nullptr);
    EXPECT_EQ(calls, 2);
  }
  g_action_activate(G_ACTION(action), nullptr);  // the owner is gone: no handler runs
  EXPECT_EQ(calls, 2);
}

TEST(SignalConnections, AnInstanceThatGoesFirstIsSkipped) {
  int calls = 0;
  SignalConnections owner;
  GSimpleAction* action = g_simple_action_new("probe", nullptr);
  owner.connect(action, "activate", G_CALLBACK(count_activation), &calls);
  g_object_unref(action);
  EXPECT_EQ(owner.live(), 0u);
  owner.disconnect_all();  // nothing left to disconnect, and no warning about a dead instance
  EXPECT_EQ(calls, 0);
}

TEST(MainThreadDeathTest, MainThreadOnlyCodeStopsACallerFromAnotherThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        quenk::mark_main_thread();
        std::thread other([] { quenk::require_main_thread("probe_function"); });
        other.join();
      },
      "probe_function runs on the main thread only");
  // On the main thread the check passes.
  quenk::mark_main_thread();
  quenk::require_main_thread("probe_function");
  EXPECT_TRUE(quenk::on_main_thread());
}
