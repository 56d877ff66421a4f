#include "base/commands/dispatcher.hpp"

#include <exception>
#include <utility>

#include "base/commands/command_table.hpp"
#include "base/log.hpp"
#include "base/main_thread.hpp"

namespace quenk::commands {

namespace {

// Runs one command body and turns every way it can end into an outcome.
Outcome run_handler(const Command& command, CommandContext& cc, const std::string& args_json) {
  try {
    Args args(command.name, args_json);
    return command.handler(cc, args);
  } catch (const ArgumentError& e) {
    return Outcome::error(base::ErrorCode::invalid_argument, e.what());
  } catch (const CommandFailure& e) {
    return Outcome::error(e.error);
  } catch (const std::exception& e) {
    log::error("command " + command.name + " failed: " + e.what());
    return Outcome::error(base::ErrorCode::internal, "command " + command.name + " failed: " + e.what());
  }
}

}  // namespace

Dispatcher::Dispatcher(AppContext& ctx, Executor exec, std::shared_ptr<const CommandTable> table)
    : ctx_(ctx), exec_(std::move(exec)), table_(std::move(table)) {}

Dispatcher::~Dispatcher() = default;

bool Dispatcher::is_registered(std::string_view command) const { return table_->find(command) != nullptr; }

void Dispatcher::invoke(std::string command, std::string args_json, std::string window_label, Settle settle) {
  QUENK_MAIN_THREAD_ONLY();
  const Command* found = table_->find(command);
  if (!found) {
    settle(Outcome::error(unknown_command_error(command)));
    return;
  }
  if (found->run == RunOn::pool) {
    // The table outlives the task through the shared pointer it captures.
    auto table = table_;
    AppContext* ctx = &ctx_;
    auto post_main = exec_.post_main;
    exec_.run_async([table, found, ctx, post_main, args = std::move(args_json),
                     label = std::move(window_label), settle = std::move(settle)]() mutable {
      CommandContext cc{*ctx, std::move(label)};
      Outcome outcome = run_handler(*found, cc, args);
      post_main([settle = std::move(settle), outcome = std::move(outcome)]() mutable {
        settle(std::move(outcome));
      });
    });
    return;
  }
  queue_.push_back(
      Pending{std::move(command), std::move(args_json), std::move(window_label), std::move(settle)});
  if (running_) return;  // a nested main loop: runs after the current command
  running_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{running_};
  while (!queue_.empty()) {
    Pending call = std::move(queue_.front());
    queue_.pop_front();
    run_one(std::move(call));
  }
}

void Dispatcher::run_one(Pending call) {
  const Command* found = table_->find(call.command);
  CommandContext cc{ctx_, std::move(call.window_label)};
  // Exactly once, whoever answers first: the handler through the Settle it
  // took, or this function with what the handler returned or threw.
  auto done = std::make_shared<bool>(false);
  cc.settle_ = [done, settle = std::move(call.settle)](Outcome outcome) {
    if (*done) return;
    *done = true;
    settle(std::move(outcome));
  };
  Outcome outcome = run_handler(*found, cc, call.args_json);
  if (outcome.deferred) {
    if (cc.answered_later_) return;  // the handler settles
    outcome = Outcome::error(base::ErrorCode::internal, "command " + found->name + " gave no answer");
  }
  cc.settle_(std::move(outcome));
}

}  // namespace quenk::commands
