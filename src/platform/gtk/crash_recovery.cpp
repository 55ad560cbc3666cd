#include "platform/gtk/crash_recovery.hpp"

#include <string>

namespace tolvi::platform::gtk {

CrashRecovery::CrashRecovery(WebKitWebView* view, FailurePages& pages, RecoveryPolicy policy)
    : view_(view), pages_(pages), history_(policy), reshow_backoff_(policy) {
  handlers_[0] = g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
  handlers_[1] = g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
}

CrashRecovery::~CrashRecovery() {
  cancel_reload();
  for (gulong handler : handlers_) {
    if (g_signal_handler_is_connected(view_, handler)) g_signal_handler_disconnect(view_, handler);
  }
}

void CrashRecovery::on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason,
                                  gpointer data) {
  auto* self = static_cast<CrashRecovery*>(data);
  self->cancel_reload();
  if (self->pages_.shown()) {
    // One of the window's own pages went: not the hosted page ending, so it does not count
    // towards giving up. The same page comes back, at once the first time and then after
    // the retry delays, so that a content process that cannot start does not keep the
    // window busy.
    if (!self->reshown_) {
      self->reshown_ = true;
      return self->pages_.show_again();
    }
    self->reload_source_ = g_timeout_add(static_cast<guint>(self->reshow_backoff_.next().count()),
                                         on_reload_time, self);
    return;
  }
  const auto delay = self->history_.crashed(CrashHistory::Clock::now());
  if (!delay) {
    // The view's URI is still the page that was shown (for a failure page: the address
    // that failed), which is what Reload loads.
    const char* uri = webkit_web_view_get_uri(view);
    self->pages_.show(FailurePage{.kind = FailurePage::Kind::crash, .address = uri ? uri : ""});
    return;
  }
  if (delay->count() == 0) return self->reload();
  self->reload_source_ = g_timeout_add(static_cast<guint>(delay->count()), on_reload_time, self);
}

void CrashRecovery::reload() {
  cancel_reload();
  if (pages_.shown()) {
    pages_.show_again();  // a failure page: the same page again, not a retry
  } else {
    webkit_web_view_reload(view_);  // restores the page; its scripts run anew
  }
}

void CrashRecovery::cancel_reload() {
  if (reload_source_ != 0) g_source_remove(reload_source_);
  reload_source_ = 0;
}

void CrashRecovery::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<CrashRecovery*>(data);
  if (event == WEBKIT_LOAD_COMMITTED && self->pages_.shown() == nullptr) {
    // A real page is there: one of the window's own pages that goes later comes back at once.
    self->reshown_ = false;
    self->reshow_backoff_.reset();
  }
  if (event != WEBKIT_LOAD_STARTED || self->pages_.loading_own_page()) return;
  // A real page is on its way (the Reload button, a navigation): a pending reload would
  // only interrupt it.
  self->cancel_reload();
  const FailurePage* shown = self->pages_.shown();
  if (shown && shown->kind == FailurePage::Kind::crash) self->history_.reset();
}

gboolean CrashRecovery::on_reload_time(gpointer data) {
  auto* self = static_cast<CrashRecovery*>(data);
  self->reload_source_ = 0;
  self->reload();
  return G_SOURCE_REMOVE;
}

}  // namespace tolvi::platform::gtk
