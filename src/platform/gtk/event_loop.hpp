#pragma once
// The GLib main context as the program's event loop. Posted tasks keep their order: they
// go through one queue drained by a single source on the default main context.

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/event_loop.hpp"

namespace tolvi::platform::gtk {

class MainLoop final : public EventLoop {
 public:
  MainLoop();  // on the main thread
  ~MainLoop() override;

  void post(std::function<void()> task) override;
  bool is_main_thread() const override;

  // Runs the GTK main loop until quit(); returns the exit code given to quit().
  int run();
  void quit(int code);

 private:
  static int drain(void* self);

  std::thread::id main_thread_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool scheduled_ = false;
  int exit_code_ = 0;
  bool running_ = false;
  bool quit_requested_ = false;
};

}  // namespace tolvi::platform::gtk
