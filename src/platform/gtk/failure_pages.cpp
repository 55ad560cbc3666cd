/*
 * Loads failure pages into a web view and tracks which of its loads are failure pages. A page
 * moves through three slots: show() puts it in requested_, the next load to start moves it to
 * loading_, and the commit moves it to shown_. A load nobody requested leaves the slots empty as
 * it passes. The object is attached to the view as unowned data, which is how the static queries
 * find it.
 */
#include "platform/gtk/failure_pages.hpp"

#include <utility>

#include "platform/gtk/pixbuf.hpp"

namespace tolvi::platform::gtk {
namespace {

constexpr const char* pages_key = "tolvi-failure-pages";

}  // namespace

FailurePages::FailurePages(WebKitWebView* view, PageStyle style)
    : view_(view), style_(std::move(style)) {
  g_object_set_data(G_OBJECT(view_), pages_key, this);
  load_handler_ = g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
}

FailurePages::~FailurePages() {
  // Also run while the view is being finalized, when its handlers are gone already.
  if (g_signal_handler_is_connected(view_, load_handler_)) {
    g_signal_handler_disconnect(view_, load_handler_);
  }
  // Cleared only if the entry is still this object, so that another instance registered later on
  // the same view stays registered.
  if (g_object_get_data(G_OBJECT(view_), pages_key) == this) {
    g_object_set_data(G_OBJECT(view_), pages_key, nullptr);
  }
}

void FailurePages::show(FailurePage page) {
  // Closed before anything of the page can run, and until a real page has committed.
  bridge_closed_ = true;
  // The HTML and the address are taken from the page before it is moved into requested_.
  const std::string html = render_failure_page(page, style_);
  const std::string address = page.address;
  requested_ = std::move(page);
  webkit_web_view_load_alternate_html(view_, html.c_str(), address.c_str(), nullptr);
}

void FailurePages::show_again() {
  // Passes a copy, so shown_ stays set until the repeated load commits.
  if (shown_) show(*shown_);
}

bool FailurePages::bridge_closed(WebKitWebView* view) {
  const auto* pages =
      static_cast<const FailurePages*>(g_object_get_data(G_OBJECT(view), pages_key));
  return pages != nullptr && pages->bridge_closed_;
}

bool FailurePages::showing(WebKitWebView* view) {
  const auto* pages =
      static_cast<const FailurePages*>(g_object_get_data(G_OBJECT(view), pages_key));
  return pages != nullptr && pages->shown_.has_value();
}

void FailurePages::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<FailurePages*>(data);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      // The load that starts next after a request is that request's; any other is real.
      self->loading_ = std::exchange(self->requested_, std::nullopt);
      break;
    case WEBKIT_LOAD_COMMITTED:
      self->shown_ = std::exchange(self->loading_, std::nullopt);
      // A request made while another load was under way is still waiting when that load commits:
      // shown_ is then empty but requested_ is set, and the bridge stays closed.
      self->bridge_closed_ = self->shown_.has_value() || self->requested_.has_value();
      break;
    default:
      break;
  }
}

std::string icon_data_uri(const support::Image& icon) {
  auto pixbuf = pixbuf_from(icon);
  if (!pixbuf) return "";
  gchar* buffer = nullptr;
  gsize size = 0;
  // An icon that cannot be encoded gives the same empty result as no icon.
  if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr)) return "";
  const String png(buffer);
  // PNG data can contain zero bytes, so its length comes from size and not from a terminator.
  const String base64(g_base64_encode(reinterpret_cast<const guchar*>(png.get()), size));
  return std::string("data:image/png;base64,") + base64.get();
}

}  // namespace tolvi::platform::gtk
