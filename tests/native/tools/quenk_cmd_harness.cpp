// Drives the command surface and the terminal sessions without a window.
//
// Reads one JSON object per line on stdin:
//   {"id": any, "cmd": "create_session", "args": {...}}
// or with "argsText": "<raw JSON text>" to pass the arguments unparsed.
// Prints one JSON line per answer:  {"id":..,"ok":true,"value":..}
//                                   {"id":..,"ok":false,"error":"text","code":"not-found"}
// and one per event:                {"event":"pty-output","payload":{..}}
// One call without stdin:  quenk_cmd_harness --call NAME ['ARGS-JSON']
// prints the result value pretty-printed (two-space indent, keys in the
// command's own order) and exits 0, or prints the rejection text on stderr
// and exits 1.
// Options:
//   --sidecar-port N      the port recorded for quenk_sidecar_port
//   --search-folders A:B:C   the fixed extra folders of the AI CLI search
//                         path (instead of /opt/homebrew/bin, ...)
//   --model-list-limit-ms N  time limit of the local model listing
//   --usage-server https://HOST:PORT   send the usage and token requests
//                         there (same paths as the real services)
//   --usage-ca FILE       trust this CA bundle for them
//   --usage-connect-to H:P:H2:P2   reach a real service host elsewhere
//   --usage-timeout-ms N  their time limit
//   --download-ca FILE    trust this CA bundle for model downloads
//   --output=count        pty-output events are counted, not printed; the
//                         count comes with pty-exit as "outputBytes"
//   --hangup-ms N --kill-ms N --abandon-ms N   close escalation timings
// A GMainLoop runs on the main thread; async commands run on a worker thread.
// End of input closes every session and ends the program once the queued
// work is done.
#include <glib.h>
#include <signal.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "ai_tools/tool_env.hpp"
#include "ai_tools/usage_context.hpp"
#include "app/commands/command_list.hpp"
#include "app/local_data/model_download.hpp"
#include "base/app_context.hpp"
#include "base/commands/dispatcher.hpp"
#include "pty_manager/pty_manager.hpp"

using nlohmann::json;

namespace {

void post_main(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

template <typename J>
void print_line(const J& j) {
  std::string line = j.dump(-1, ' ', false, json::error_handler_t::replace);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// One worker for asynchronous commands.
class Worker {
 public:
  Worker() : thread_([this] { loop(); }) {}
  ~Worker() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void submit(std::function<void()> fn) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      tasks_.push_back(std::move(fn));
    }
    cv_.notify_all();
  }

 private:
  void loop() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  quenk::pty::PtyOptions options;
  uint16_t sidecar_port = 0;
  bool count_output = false;
  std::optional<std::string> one_call, one_call_args;
  std::optional<std::vector<std::string>> search_folders;
  std::optional<std::chrono::milliseconds> model_list_limit;
  auto usage = quenk::ai_tools::release_endpoints();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next_ms = [&] { return std::chrono::milliseconds(i + 1 < argc ? std::atol(argv[++i]) : 0); };
    if (a == "--sidecar-port" && i + 1 < argc) {
      sidecar_port = static_cast<uint16_t>(std::atoi(argv[++i]));
    } else if (a == "--call" && i + 1 < argc) {
      one_call = argv[++i];
      if (i + 1 < argc && argv[i + 1][0] != '-') one_call_args = argv[++i];
    } else if (a == "--search-folders" && i + 1 < argc) {
      search_folders.emplace();
      std::string list = argv[++i];
      for (size_t start = 0; start <= list.size();) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) search_folders->push_back(list.substr(start, end - start));
        start = end + 1;
      }
    } else if (a == "--model-list-limit-ms" && i + 1 < argc) {
      model_list_limit = next_ms();
    } else if (a == "--usage-server" && i + 1 < argc) {
      const std::string origin = argv[++i];
      for (std::string* url : {&usage.claude_usage_url, &usage.codex_usage_url, &usage.codex_token_url})
        *url = origin + url->substr(url->find('/', std::string("https://").size()));
    } else if (a == "--usage-ca" && i + 1 < argc) {
      usage.ca_file = argv[++i];
    } else if (a == "--usage-connect-to" && i + 1 < argc) {
      usage.connect_to.push_back(argv[++i]);
    } else if (a == "--usage-timeout-ms" && i + 1 < argc) {
      usage.timeout = next_ms();
    } else if (a == "--download-ca" && i + 1 < argc) {
      quenk::local_data::set_model_download_ca_for_tests(argv[++i]);
    } else if (a == "--output=count") {
      count_output = true;
    } else if (a == "--hangup-ms") {
      options.hangup_after = next_ms();
    } else if (a == "--kill-ms") {
      options.kill_after = next_ms();
    } else if (a == "--abandon-ms") {
      options.abandon_after = next_ms();
    } else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }

  quenk::ai_tools::set_process_overrides(search_folders, model_list_limit);
  quenk::ai_tools::set_command_endpoints(usage);

  quenk::AppContext ctx;
  ctx.sidecar->port = sidecar_port;
  ctx.pty = std::make_shared<quenk::pty::PtyManager>(options);

  std::map<std::string, unsigned long long> counted;  // main thread only
  ctx.pty->set_event_sink([&](std::string_view event, const json& payload) {
    if (count_output) {
      const std::string id = payload.value("sessionId", "");
      if (event == "pty-output") {
        counted[id] += payload["data"].get_ref<const std::string&>().size();
        return;
      }
      if (event == "pty-exit") {
        print_line(json{{"event", event}, {"payload", payload}, {"outputBytes", counted[id]}});
        counted.erase(id);
        return;
      }
    }
    print_line(json{{"event", event}, {"payload", payload}});
  });

  // Other events (model download progress) come from the worker thread.
  ctx.emit = [](std::string_view event, const json& payload) {
    print_line(json{{"event", event}, {"payload", payload}});
  };

  Worker worker;
  quenk::commands::Dispatcher dispatcher(
      ctx,
      quenk::commands::Executor{[&](std::function<void()> fn) { worker.submit(std::move(fn)); }, post_main},
      quenk::commands::all_commands());

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);

  if (one_call) {
    int status = 0;
    post_main([&] {
      dispatcher.invoke(
          *one_call, one_call_args.value_or("{}"), "quenkdesk", [&](bool ok, std::string payload) {
            if (ok) {
              const std::string text = nlohmann::ordered_json::parse(payload).dump(2, ' ', false) + "\n";
              std::fwrite(text.data(), 1, text.size(), stdout);
            } else {
              std::fprintf(stderr, "%s\n", payload.c_str());
              status = 1;
            }
            std::fflush(stdout);
            g_main_loop_quit(loop);
          });
    });
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    ctx.pty.reset();
    return status;
  }

  std::thread input([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      post_main([&dispatcher, line] {
        json request = json::parse(line, nullptr, false);
        if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
          print_line(json{{"ok", false}, {"error", "harness: expected {\"cmd\":...,\"args\":{...}}"}});
          return;
        }
        json id = request.value("id", json());
        std::string args = "{}";
        if (request.contains("argsText") && request["argsText"].is_string()) {
          args = request["argsText"].get<std::string>();
        } else if (request.contains("args")) {
          args = request["args"].dump();
        }
        dispatcher.invoke(
            request["cmd"].get<std::string>(), args, "quenkdesk", [id](quenk::commands::Outcome outcome) {
              nlohmann::ordered_json answer{{"id", id}, {"ok", outcome.ok}};
              if (outcome.ok) {
                answer["value"] = nlohmann::ordered_json::parse(outcome.payload, nullptr, false);
              } else {
                answer["error"] = outcome.payload;
                answer["code"] = std::string(outcome.code_name());
              }
              print_line(answer);
            });
      });
    }
    post_main([loop] { g_main_loop_quit(loop); });
  });

  g_main_loop_run(loop);
  input.join();
  ctx.pty.reset();  // closes every session
  g_main_loop_unref(loop);
  return 0;
}
