#pragma once
// Showing the failure pages (platform/failure_page.hpp) in a web view, in place of the page
// that could not be shown, and knowing while one is there: the page bridge is closed to
// them.
//
// A failure page is loaded as WebKit's "alternate" content for the address that failed:
// the view's URI and its history entry stay that address (so that reloading, going back or
// forward loads the real page again), while the page itself is an about:blank document of
// no origin, with nothing of the hosted application's origin and no way to reach it.
// Because the view's URI still names the failed address, the bridge does not rely on it:
// from the moment a failure page is asked for until a real page commits, both transports
// refuse every request.

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "platform/failure_page.hpp"
#include "support/image.hpp"

namespace tolvi::platform::gtk {

class FailurePages {
 public:
  FailurePages(WebKitWebView* view, PageStyle style);
  ~FailurePages();
  FailurePages(const FailurePages&) = delete;
  FailurePages& operator=(const FailurePages&) = delete;

  // Shows `page` in place of the page that failed.
  void show(FailurePage page);
  // Shows the current failure page once more (its content process ended).
  void show_again();

  // The failure page the view shows now, or nullptr when it shows a real page.
  const FailurePage* shown() const { return shown_ ? &*shown_ : nullptr; }
  // Whether the load in progress is one of the failure pages.
  bool loading_own_page() const { return loading_.has_value(); }

  // Whether the bridge must refuse the view's requests: a failure page is shown or on its
  // way. False for views without failure pages.
  static bool bridge_closed(WebKitWebView* view);
  // Whether the document the view committed last is a failure page. Asked from a
  // "load-changed" handler, it is only sure after this class's own handler has run (one
  // connected after it, or with g_signal_connect_after).
  static bool showing(WebKitWebView* view);

 private:
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

  WebKitWebView* view_;
  PageStyle style_;
  std::optional<FailurePage> requested_;  // asked for, not started yet
  std::optional<FailurePage> loading_;    // started, not committed yet
  std::optional<FailurePage> shown_;      // committed
  bool bridge_closed_ = false;
  gulong load_handler_ = 0;
};

// The window icon as a PNG data: URI, or "" when there is none.
std::string icon_data_uri(const support::Image& icon);

}  // namespace tolvi::platform::gtk
