#pragma once
// What a web view does when its main frame cannot be loaded: for a network reason it shows
// the connection page, for any other reason the general load page, and from either it tries
// again by itself, when the network comes back (GNetworkMonitor) or else after a backoff; for
// a failed TLS check it shows the certificate page and never goes past the problem. Only
// cancelled loads and loads stopped by the window's own policies keep WebKit's handling,
// which shows nothing: the engine's own error pages never appear.

#include <webkit2/webkit2.h>

#include <optional>

#include "platform/failure_page.hpp"
#include "platform/gtk/failure_pages.hpp"
#include "platform/retry_policy.hpp"

namespace tolvi::platform::gtk {

class LoadFailureRecovery {
 public:
  LoadFailureRecovery(WebKitWebView* view, FailurePages& pages, RecoveryPolicy policy);
  ~LoadFailureRecovery();
  LoadFailureRecovery(const LoadFailureRecovery&) = delete;
  LoadFailureRecovery& operator=(const LoadFailureRecovery&) = delete;

 private:
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri,
                                 GError* error, gpointer self);
  static gboolean on_tls_errors(WebKitWebView* view, gchar* uri, GTlsCertificate* certificate,
                                GTlsCertificateFlags errors, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_network_changed(GNetworkMonitor* monitor, gboolean available, gpointer self);
  static gboolean on_retry_time(gpointer self);

  void show(FailurePage page);
  void retry();
  void cancel_retry();

  WebKitWebView* view_;
  FailurePages& pages_;
  RetryBackoff backoff_;
  GNetworkMonitor* monitor_;
  bool network_available_;
  GNetworkConnectivity connectivity_;
  bool retry_when_shown_ = false;  // a retry is timed once the connection page is there
  bool own_retry_ = false;         // the load that starts next is the window's own retry
  guint retry_source_ = 0;
  gulong handlers_[3] = {0, 0, 0};
  gulong network_handler_ = 0;
};

// Whether a main-frame load that failed with `error` brings a failure page: every failure
// but a cancelled load and one that the window's own policies stopped.
bool shows_failure_page(const GError* error);

// Why a main-frame load failed, when the reason is the network (nothing for cancelled
// loads and failures of another kind). `network_available` is what the system's network
// monitor says.
std::optional<ConnectionProblem> connection_problem(const GError* error, bool network_available);

// What the TLS check found, from GLib's certificate flags.
CertificateProblems certificate_problems(GTlsCertificateFlags errors);

}  // namespace tolvi::platform::gtk
