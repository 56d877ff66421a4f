#pragma once
// The command surface: the one door from the page into the native side.
//
// The window shell checks the calling window's key and capability, then
// hands every command here. A command is found by its exact name in the
// command table (command_table.hpp); a name that is not registered is
// answered with unknown_command_text(). Arguments are read by key from the
// page's JSON object (parsed whole first, so a repeated key counts once with
// its last value); a missing or mistyped argument rejects the call with a
// text naming the key, the command and the reason, before any work starts.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/commands/command_table.hpp"

namespace quenk {
struct AppContext;
}

namespace quenk::commands {

struct Executor {                                        // supplied by the window shell (or a test harness)
  std::function<void(std::function<void()>)> run_async;  // run on the task pool
  std::function<void(std::function<void()>)> post_main;  // run later on the main thread, FIFO
};

class Dispatcher {
 public:
  Dispatcher(AppContext& ctx, Executor exec, std::shared_ptr<const CommandTable> table);
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Main thread only. Main-thread commands run one at a time: a call that
  // arrives while one runs (from a nested main loop) is queued and runs
  // after it, never inside it. Pool commands run on the task pool. `settle`
  // always runs on the main thread, exactly once.
  void invoke(std::string command, std::string args_json, std::string window_label, Settle settle);
  bool is_registered(std::string_view command) const;

 private:
  struct Pending {
    std::string command, args_json, window_label;
    Settle settle;
  };
  void run_one(Pending call);

  AppContext& ctx_;
  Executor exec_;
  std::shared_ptr<const CommandTable> table_;
  std::deque<Pending> queue_;
  bool running_ = false;
};

}  // namespace quenk::commands
