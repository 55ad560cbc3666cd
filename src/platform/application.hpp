#pragma once
// The native application as the shell sees it: the event loop, the screen, the menu bar,
// and the creation of windows with their web views. One backend implements it
// (src/platform/gtk/); nothing here names a toolkit type.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/event_loop.hpp"
#include "platform/menu.hpp"
#include "platform/types.hpp"
#include "platform/window.hpp"

namespace tolvi::context {
struct WindowConfig;
}
namespace tolvi::bridge {
class Host;
}

namespace tolvi::platform {

// Something that happened to a window, as the native side reports it.
struct WindowEvent {
  enum class Kind {
    resized,          // size: the new inner size
    moved,            // position: the new outer position
    close_requested,  // close button, close menu item or a close request
    destroyed,        // the native window is gone
    focused,
    blurred,
    scale_factor_changed,  // scale_factor, size: the inner size
    theme_changed,         // theme
  };
  Kind kind = Kind::resized;
  PhysicalSize size;
  PhysicalPosition position;
  double scale_factor = 1.0;
  Theme theme = Theme::light;
};

// One request to a custom URL scheme and its answer.
using HeaderList = std::vector<std::pair<std::string, std::string>>;
struct SchemeRequest {
  std::string method;
  std::string uri;
  HeaderList headers;
  std::vector<std::uint8_t> body;
  // The body was longer than WebViewSetup::max_request_body and was not read (`body` is
  // empty).
  bool body_too_large = false;
};
struct SchemeResponse {
  int status = 200;
  HeaderList headers;  // the content type travels here too
  std::vector<std::uint8_t> body;
};
// The responder may be called from any thread, at most once.
using SchemeHandler =
    std::function<void(SchemeRequest request, std::function<void(SchemeResponse)> respond)>;

// A script injected at document start into the top frame of every page.
struct UserScript {
  std::string source;
  std::optional<std::string> world;  // isolated script world, or the page's main world
};

// Everything a web view is set up with besides its window record.
struct WebViewSetup {
  std::vector<UserScript> scripts;  // in injection order
  // Script message handler: name and the isolated world it lives in.
  std::string message_handler;
  std::string message_world;
  // Called on the main thread with the message text and the top frame's committed URI. The
  // responder answers the page's message with a text; it may be called from any thread, at
  // most once, or not at all (the page then gets no answer).
  std::function<void(std::string body, std::string page_uri,
                     std::function<void(std::string)> respond)>
      on_message;
  // Custom schemes this web view serves ("ipc", the app scheme).
  std::vector<std::pair<std::string, SchemeHandler>> schemes;
  // Longest custom-scheme request body that is read; a longer one is reported through
  // SchemeRequest::body_too_large.
  std::size_t max_request_body = SIZE_MAX;
};

struct WindowIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;
};

struct WindowSetup {
  const context::WindowConfig* config = nullptr;
  WindowIcon icon;
  WebViewSetup webview;
  // The application the web view's policies report to (drag events, page evaluations).
  bridge::Host* host = nullptr;
  // Every window event, on the main thread. After `destroyed` the window object may be
  // deleted; a close request does nothing by itself (the receiver decides and calls
  // Window::destroy()).
  std::function<void(const WindowEvent&)> on_event;
};

class Application {
 public:
  virtual ~Application() = default;

  virtual EventLoop& loop() = 0;
  virtual Screen& screen() = 0;

  // The name the system knows the running application by ("" when none).
  virtual std::string application_name() const = 0;

  // Installs `menu` as the application menu; every window shows it.
  virtual void install_menu(const MenuBar& menu) = 0;

  // Builds a window and its web view from the record, shows it and loads its URL.
  virtual std::expected<std::unique_ptr<Window>, std::string> create_window(WindowSetup setup) = 0;

  // Called when the Quit item asks to terminate the application.
  virtual void set_terminate_handler(std::function<void()> handler) = 0;

  // Runs the event loop on the calling (main) thread until exit() is called; returns the code.
  virtual int run() = 0;
  virtual void exit(int code) = 0;
};

}  // namespace tolvi::platform
