#pragma once
// A built-in command group ("window", "event", ...) as the dispatcher sees it.

#include <string_view>

#include "bridge/invoke.hpp"

namespace tolvi::bridge {

class CommandGroup {
 public:
  virtual ~CommandGroup() = default;

  // Group name as addressed on the bridge: "plugin:<name>|<command>".
  virtual std::string_view name() const = 0;

  // Whether the group knows the bare command name.
  virtual bool has(std::string_view command) const = 0;

  // Runs a known command on the main thread; `respond` is called exactly once, now or
  // later, from any thread.
  virtual void run(std::string_view command, InvokeRequest request, Responder respond) = 0;

  // Script injected into every page (wrapped in a function by the shell), or empty.
  virtual std::string_view page_script() const { return {}; }

  // The page in the web view `webview_label` is gone (it committed a new document, or the web
  // view closed): whatever the group keeps for that page (listener channels, say) goes now.
  // Main thread.
  virtual void forget_page(std::string_view /*webview_label*/) {}

  // A menu item that is not a predefined one was activated (in any menu); every group hears
  // it. Main thread.
  virtual void on_menu_event(std::string_view /*id*/) {}
};

}  // namespace tolvi::bridge
