#pragma once
// A fixed pool of worker threads for asynchronous commands and other
// blocking work. Results go back to the main thread through post_main.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quenk::shell {

class TaskPool {
 public:
  explicit TaskPool(std::size_t workers = 4);
  ~TaskPool();  // finishes the queued tasks, then joins the workers
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Thread-safe. Tasks start in submission order; several run at once.
  // An exception escaping a task ends only that task (it is logged).
  void submit(std::function<void()> task);

 private:
  void worker_loop();
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace quenk::shell
