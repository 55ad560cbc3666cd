#include "platform/gtk/event_loop.hpp"

#include <gtk/gtk.h>

namespace tolvi::platform::gtk {

MainLoop::MainLoop() : main_thread_(std::this_thread::get_id()) {}

MainLoop::~MainLoop() = default;

void MainLoop::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  if (!scheduled_) {
    scheduled_ = true;
    // Default priority, ahead of redraws and idle work, so replies are not starved.
    g_idle_add_full(G_PRIORITY_DEFAULT, &MainLoop::drain, this, nullptr);
  }
}

bool MainLoop::is_main_thread() const { return std::this_thread::get_id() == main_thread_; }

int MainLoop::drain(void* data) {
  auto* self = static_cast<MainLoop*>(data);
  // Runs only the tasks queued so far; tasks they post go to the next round, so one busy
  // poster cannot keep the loop from handling input.
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(self->mutex_);
    batch.swap(self->tasks_);
    self->scheduled_ = false;
  }
  for (auto& task : batch) task();
  return G_SOURCE_REMOVE;
}

int MainLoop::run() {
  if (!quit_requested_) {
    running_ = true;
    gtk_main();
    running_ = false;
  }
  return exit_code_;
}

void MainLoop::quit(int code) {
  exit_code_ = code;
  if (quit_requested_) return;
  quit_requested_ = true;
  if (running_) gtk_main_quit();
}

}  // namespace tolvi::platform::gtk
