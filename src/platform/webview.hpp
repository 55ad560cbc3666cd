#pragma once
// One embedded web view: how it is set up (options, page scripts, the message handler, its
// custom schemes and the callbacks through which it reports to the shell) and what the shell
// may ask of it. Every member is called on the main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input.hpp"
#include "platform/scheme.hpp"
#include "platform/types.hpp"

namespace tolvi::platform {

// A script injected at document start into the top frame of every page.
struct UserScript {
  std::string source;
  std::optional<std::string> world;  // isolated script world, or the page's main world
};

struct WebViewOptions {
  std::string label;
  std::string url;  // loaded once the web view is in its window
  std::optional<std::string> user_agent;
  bool javascript_enabled = true;
  bool incognito = false;  // keeps no website data
  bool transparent = false;
  std::optional<Color> background_color;  // shown before the page paints; white when unset
  // On: drags from other applications are reported through on_drag and never reach the
  // page's DOM. Off: the engine's own drag and drop stays.
  bool drag_drop_enabled = true;
  // A proxy for the web view's network requests (http, https or socks URL).
  std::optional<std::string> proxy_url;
  // On: the engine's web inspector (developer extras, its context-menu entry) and
  // WebView::toggle_inspector. Off: no inspector, whoever asks for one.
  bool devtools = false;
};

struct WebViewSetup {
  WebViewOptions options;
  std::vector<UserScript> scripts;  // in injection order

  // Script message handler: name and the isolated world it lives in.
  std::string message_handler;
  std::string message_world;
  // Called on the main thread with the message text (which names the document that sent it:
  // the view's URI may already name a load under way), lent for the call only: the text of
  // a large message is not copied again. The responder answers the page's message with a
  // text; it may be called from any thread, at most once, or not at all (the page then gets
  // no answer).
  std::function<void(std::string_view body, std::function<void(std::string)> respond)> on_message;

  // Custom schemes this web view serves.
  std::vector<Scheme> schemes;
  // Longest custom-scheme request body that is read; a longer one is reported through
  // SchemeRequest::body_too_large, and the rest of it is never held.
  std::size_t max_request_body = SIZE_MAX;

  // The top frame committed a new document (a load, a reload, a link followed), with its
  // URL; main thread. Same-document navigations (history.pushState, fragment changes) are
  // not reported. A page the backend shows of its own in place of one that failed (which
  // never reaches on_message or the schemes) is reported as "about:blank".
  std::function<void(const std::string& url)> on_page_committed;
  // Asked on the main thread before the web view navigates (the top frame or a frame in it)
  // to `url`; false cancels the navigation. Unset allows every navigation.
  std::function<bool(const std::string& url)> allow_navigation;
  // Each drag step over the web view (options.drag_drop_enabled), main thread.
  std::function<void(const DragEvent&)> on_drag;
  // Each press and release of an extra mouse button on the web view, main thread.
  std::function<void(const ExtraButtonEvent&)> on_extra_button;
};

class WebView {
 public:
  virtual ~WebView() = default;

  virtual const std::string& label() const = 0;
  virtual const std::string& window_label() const = 0;

  // Runs `script` in the page's main frame (fire and forget).
  virtual void evaluate_script(const std::string& script) = 0;

  // Replaces the page scripts (WebViewSetup::scripts) for the documents the web view makes
  // from now on; the document it shows keeps what it ran. Called while the web view reports
  // a commit, the new scripts reach every document that a later navigation makes.
  virtual void set_scripts(std::vector<UserScript> scripts) = 0;

  // The top frame's committed URI ("" before the first commit).
  virtual std::string uri() const = 0;

  // Position within its window and size, in physical pixels.
  virtual PhysicalPosition position() const = 0;
  virtual PhysicalSize size() const = 0;

  // Loads the page it shows again.
  virtual void reload() = 0;
  // Opens the web inspector on the page when it is closed, and closes it when it is open.
  // Does nothing in a web view made without developer tools (WebViewOptions::devtools).
  virtual void toggle_inspector() = 0;
};

}  // namespace tolvi::platform
