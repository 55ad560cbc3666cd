#pragma once
// What the bridge and the command groups need from the running application: the event
// loop, the open windows and web views, and the screen. Implemented by the shell.

#include <string>
#include <string_view>
#include <vector>

#include "platform/event_loop.hpp"
#include "platform/window.hpp"

namespace tolvi::context {
struct Context;
}

namespace tolvi::bridge {

class Events;
class Channels;

class Host {
 public:
  virtual ~Host() = default;

  virtual platform::EventLoop& loop() = 0;
  virtual const context::Context& context() const = 0;
  virtual Events& events() = 0;
  virtual Channels& channels() = 0;

  // Main thread only. nullptr when no window / web view has that label.
  virtual platform::Window* find_window(std::string_view label) = 0;
  virtual platform::WebView* find_webview(std::string_view label) = 0;
  virtual std::vector<platform::Window*> windows() = 0;
  virtual platform::Screen& screen() = 0;

  // Any thread: runs `script` in the page of the web view `webview_label`, on the main
  // thread and in the order asked; dropped when the web view is gone.
  void evaluate(std::string webview_label, std::string script) {
    loop().run_on_main([this, label = std::move(webview_label), script = std::move(script)] {
      if (auto* view = find_webview(label)) view->evaluate_script(script);
    });
  }
};

}  // namespace tolvi::bridge
