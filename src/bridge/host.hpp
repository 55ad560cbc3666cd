#pragma once
// What the bridge and the command groups need from the running application: the event
// loop, the open windows and web views with the document each shows and its resource table,
// and the screen. Implemented by the shell.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event_loop.hpp"
#include "platform/image_decoding.hpp"
#include "platform/menu.hpp"
#include "platform/window.hpp"

namespace tolvi::context {
struct Context;
}

namespace tolvi::bridge {

class Events;
class Channels;
class Resources;

// One document of one web view: the page that registered a listener or opened a channel.
// Documents are numbered once per process; 0 names none.
struct PageRef {
  std::string webview_label;
  std::uint64_t document = 0;
  friend bool operator==(const PageRef&, const PageRef&) = default;
};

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
  // Main thread only. The backend's decoder of PNG and ICO images (which decodes on any
  // thread: see platform::ImageDecoder).
  virtual platform::ImageDecoder& image_decoder() = 0;

  // Main thread only. The application menu: every window's menu bar unless the window has a
  // menu of its own (platform::Window::set_menu).
  virtual platform::MenuNode::Ptr app_menu() = 0;
  // Installs `menu` as the application menu (nullptr: none) and returns the one it replaces.
  virtual platform::MenuNode::Ptr set_app_menu(platform::MenuNode::Ptr menu) = 0;
  // A new menu tree equal to the default application menu (new nodes, new ids).
  virtual platform::MenuNode::Ptr make_default_menu() = 0;

  // Main thread only. The resource table of the page the web view shows now; nullptr when
  // there is no such web view.
  virtual Resources* resources(std::string_view webview_label) = 0;

  // Any thread. The number of the document the web view shows now (0: no such web view).
  virtual std::uint64_t current_document(std::string_view webview_label) const = 0;

  PageRef current_page(std::string webview_label) const {
    const std::uint64_t document = current_document(webview_label);
    return PageRef{std::move(webview_label), document};
  }
  bool is_current(const PageRef& page) const {
    return page.document != 0 && current_document(page.webview_label) == page.document;
  }

  // Any thread: runs `script` in the page of the web view `webview_label`, on the main
  // thread and in the order asked; dropped when the web view is gone.
  void evaluate(std::string webview_label, std::string script) {
    loop().run_on_main([this, label = std::move(webview_label), script = std::move(script)] {
      if (auto* view = find_webview(label)) view->evaluate_script(script);
    });
  }

  // Any thread: the same, but only into the document `page` names. Dropped when the web view
  // has committed another document by the time the script would run.
  void evaluate_in(PageRef page, std::string script) {
    loop().run_on_main([this, page = std::move(page), script = std::move(script)] {
      if (!is_current(page)) return;
      if (auto* view = find_webview(page.webview_label)) view->evaluate_script(script);
    });
  }
};

}  // namespace tolvi::bridge
