#pragma once
// The native event loop as the rest of the program sees it. Native objects live on the
// main thread only; every other thread reaches them by posting a task.

#include <functional>

namespace tolvi::platform {

class EventLoop {
 public:
  virtual ~EventLoop() = default;

  // Queues `task` to run on the main thread, in posting order. Callable from any thread.
  virtual void post(std::function<void()> task) = 0;

  // True on the thread that runs the loop.
  virtual bool is_main_thread() const = 0;

  // Runs `task` now when called on the main thread, otherwise posts it.
  void run_on_main(std::function<void()> task) {
    if (is_main_thread()) {
      task();
    } else {
      post(std::move(task));
    }
  }
};

}  // namespace tolvi::platform
