#pragma once
// Events: named messages that pages listen for and either side emits. Native listener
// records are kept per web view and document; delivery is one script evaluation per web view,
// into the document that listened.

#include <atomic>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/host.hpp"
#include "bridge/invoke.hpp"

namespace tolvi::bridge {

struct EventTarget {
  enum class Kind { any, any_label, app, window, webview, webview_window };
  Kind kind = Kind::any;
  std::string label;  // empty for any / app

  static std::expected<EventTarget, std::string> from_json(const Json& value);
  Json to_json() const;
  friend bool operator==(const EventTarget&, const EventTarget&) = default;
};

// Does an emit aimed at `emitted` reach a listener registered with `listener`?
bool target_reaches(const EventTarget& emitted, const EventTarget& listener);

// The event-name rule: letters and digits of any script, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);
inline constexpr std::string_view invalid_event_name_message =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// Built-in event names.
namespace event_names {
inline constexpr std::string_view window_resized = "weft:window-resized";
inline constexpr std::string_view window_moved = "weft:window-moved";
inline constexpr std::string_view close_requested = "weft:close-requested";
inline constexpr std::string_view window_destroyed = "weft:window-destroyed";
inline constexpr std::string_view window_focused = "weft:window-focused";
inline constexpr std::string_view window_blurred = "weft:window-blurred";
inline constexpr std::string_view scale_changed = "weft:scale-changed";
inline constexpr std::string_view theme_changed = "weft:theme-changed";
inline constexpr std::string_view drag_entered = "weft:drag-entered";
inline constexpr std::string_view drag_over = "weft:drag-over";
inline constexpr std::string_view drag_dropped = "weft:drag-dropped";
inline constexpr std::string_view drag_left = "weft:drag-left";
inline constexpr std::string_view window_created = "weft:window-created";
inline constexpr std::string_view webview_created = "weft:webview-created";
}  // namespace event_names

class Events {
 public:
  explicit Events(Host& host) : host_(host) {}

  // Registers a listener of the page the web view `webview_label` shows now and runs the
  // page's registration script there; returns the new event id.
  std::uint32_t listen(const std::string& webview_label, const std::string& event,
                       const EventTarget& target, std::uint32_t handler);
  void unlisten(std::string_view event, std::uint32_t id);

  // Drops every listener record of the web view (its document is gone).
  void forget_webview(std::string_view webview_label);

  // Any thread. Without a target the emit reaches every listener of the event.
  void emit(std::string_view event, const Json& payload,
            const std::optional<EventTarget>& target = std::nullopt);

  // Window events go to listeners of "Any", or "Window"/"WebviewWindow" with the label.
  void emit_window_event(std::string_view event, const std::string& window_label,
                         const Json& payload);

  // True when a page listens for `event` on this very window (target "Window" or
  // "WebviewWindow" with `window_label`): that listener takes over the close.
  bool has_window_listener(std::string_view event, std::string_view window_label) const;

  // The delivery script for one web view (exposed for tests and benchmarks).
  static std::string delivery_script(std::string_view event, std::string_view payload_json,
                                     const std::vector<std::uint32_t>& ids);

  // Collects, per page that has records for `event`, the ids reached by `target`.
  struct Delivery {
    PageRef page;
    std::vector<std::uint32_t> ids;
  };
  std::vector<Delivery> collect(std::string_view event,
                                const std::optional<EventTarget>& target) const;

 private:
  template <class Reaches>
  std::vector<Delivery> collect_where(std::string_view event, Reaches reaches) const;
  // Serializes the payload once and evaluates one delivery script per web view.
  void deliver(std::string_view event, const Json& payload,
               const std::vector<Delivery>& deliveries);

  struct Record {
    PageRef page;
    std::string event;
    EventTarget target;
    std::uint32_t id;
  };
  Host& host_;
  mutable std::mutex mutex_;
  std::vector<Record> records_;  // grouped by (page, event) when searched
  static std::atomic<std::uint32_t> next_id_;
};

}  // namespace tolvi::bridge
