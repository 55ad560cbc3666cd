#pragma once
// What a web view does when its content process ends (a crash, or the system ended it):
// it reloads the page, waiting longer after each end, and after too many ends in a short
// while it stops and shows the page-stopped-working page, whose Reload button starts over.
// When the content process of one of the window's own failure pages ends, that page comes
// back.

#include <webkit2/webkit2.h>

#include "platform/gtk/failure_pages.hpp"
#include "platform/retry_policy.hpp"

namespace tolvi::platform::gtk {

class CrashRecovery {
 public:
  CrashRecovery(WebKitWebView* view, FailurePages& pages, RecoveryPolicy policy);
  ~CrashRecovery();
  CrashRecovery(const CrashRecovery&) = delete;
  CrashRecovery& operator=(const CrashRecovery&) = delete;

 private:
  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                            gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_reload_time(gpointer self);

  void reload();
  void cancel_reload();

  WebKitWebView* view_;
  FailurePages& pages_;
  CrashHistory history_;
  RetryBackoff reshow_backoff_;  // between showings of a failure page whose process ended
  bool reshown_ = false;         // a failure page came back since the last real page
  guint reload_source_ = 0;
  gulong handlers_[2] = {0, 0};
};

}  // namespace tolvi::platform::gtk
