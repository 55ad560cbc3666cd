#include "platform/gtk/load_failure.hpp"

#include <string>
#include <utility>

namespace tolvi::platform::gtk {
namespace {

std::string host_of(const char* uri) {
  if (uri == nullptr) return "";
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return "";
  const char* host = g_uri_get_host(parsed);
  std::string text = host ? host : "";
  g_uri_unref(parsed);
  return text;
}

}  // namespace

bool shows_failure_page(const GError* error) {
  if (error == nullptr) return true;
  // A load that another one replaced, or that a decision of the window's own stopped (a
  // refused navigation, a response turned into a download): the view keeps what it shows.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return false;
  }
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return !g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

std::optional<ConnectionProblem> connection_problem(const GError* error, bool network_available) {
  if (error == nullptr) return std::nullopt;
  std::optional<ConnectionProblem> problem;
  if (error->domain == G_RESOLVER_ERROR) {
    problem = ConnectionProblem::host_not_found;
  } else if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CANCELLED:
        return std::nullopt;
      case G_IO_ERROR_CONNECTION_REFUSED:
        problem = ConnectionProblem::refused;
        break;
      case G_IO_ERROR_TIMED_OUT:
        problem = ConnectionProblem::timed_out;
        break;
      case G_IO_ERROR_HOST_NOT_FOUND:
        problem = ConnectionProblem::host_not_found;
        break;
      default:
        problem = ConnectionProblem::failed;
        break;
    }
  } else if (error->domain == WEBKIT_NETWORK_ERROR &&
             (error->code == WEBKIT_NETWORK_ERROR_FAILED ||
              error->code == WEBKIT_NETWORK_ERROR_TRANSPORT)) {
    problem = ConnectionProblem::failed;
  }
  // A refusal or a late answer came from somewhere: only the others can mean no network.
  if (problem && !network_available &&
      (*problem == ConnectionProblem::host_not_found || *problem == ConnectionProblem::failed)) {
    problem = ConnectionProblem::offline;
  }
  return problem;
}

CertificateProblems certificate_problems(GTlsCertificateFlags errors) {
  CertificateProblems problems;
  problems.untrusted = errors & G_TLS_CERTIFICATE_UNKNOWN_CA;
  problems.wrong_host = errors & G_TLS_CERTIFICATE_BAD_IDENTITY;
  problems.expired = errors & G_TLS_CERTIFICATE_EXPIRED;
  problems.not_yet_valid = errors & G_TLS_CERTIFICATE_NOT_ACTIVATED;
  problems.revoked = errors & G_TLS_CERTIFICATE_REVOKED;
  problems.insecure = errors & G_TLS_CERTIFICATE_INSECURE;
  problems.unchecked = errors & G_TLS_CERTIFICATE_GENERIC_ERROR;
  return problems;
}

LoadFailureRecovery::LoadFailureRecovery(WebKitWebView* view, FailurePages& pages,
                                         RecoveryPolicy policy)
    : view_(view),
      pages_(pages),
      backoff_(policy),
      monitor_(g_network_monitor_get_default()),
      network_available_(g_network_monitor_get_network_available(monitor_)),
      connectivity_(g_network_monitor_get_connectivity(monitor_)) {
  handlers_[0] = g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  handlers_[1] =
      g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(on_tls_errors), this);
  handlers_[2] = g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  network_handler_ =
      g_signal_connect(monitor_, "network-changed", G_CALLBACK(on_network_changed), this);
}

LoadFailureRecovery::~LoadFailureRecovery() {
  cancel_retry();
  g_signal_handler_disconnect(monitor_, network_handler_);
  for (gulong handler : handlers_) {
    if (g_signal_handler_is_connected(view_, handler)) g_signal_handler_disconnect(view_, handler);
  }
}

void LoadFailureRecovery::show(FailurePage page) {
  cancel_retry();
  // The next retry is timed from when the page is there. A certificate that failed its
  // checks does not pass them by being asked again: only the user retries that.
  retry_when_shown_ = retries_by_itself(page.kind);
  pages_.show(std::move(page));
}

void LoadFailureRecovery::retry() {
  cancel_retry();
  own_retry_ = true;
  // Reloading the failure page loads the address that failed, in its place.
  webkit_web_view_reload(view_);
}

void LoadFailureRecovery::cancel_retry() {
  if (retry_source_ != 0) g_source_remove(retry_source_);
  retry_source_ = 0;
  retry_when_shown_ = false;
}

gboolean LoadFailureRecovery::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri,
                                             GError* error, gpointer data) {
  auto* self = static_cast<LoadFailureRecovery*>(data);
  FailurePage page;
  page.address = uri ? uri : "";
  page.host = host_of(uri);
  if (!shows_failure_page(error)) {
    return FALSE;  // WebKit's own handling, which leaves the view as it is
  } else if (error != nullptr && error->domain == G_TLS_ERROR) {
    page.kind = FailurePage::Kind::certificate;
    page.certificate.handshake = error->code != G_TLS_ERROR_BAD_CERTIFICATE;
    page.certificate.unchecked = error->code == G_TLS_ERROR_BAD_CERTIFICATE;
  } else if (auto problem = connection_problem(error, self->network_available_)) {
    page.kind = FailurePage::Kind::connection;
    page.connection = *problem;
  } else {
    // Anything else (a redirect loop, an answer that is not HTTP, ...): the general page,
    // with the engine's own words for what happened.
    page.kind = FailurePage::Kind::load;
    page.reason = error != nullptr && error->message != nullptr ? error->message : "";
  }
  self->show(std::move(page));
  return TRUE;
}

gboolean LoadFailureRecovery::on_tls_errors(WebKitWebView*, gchar* uri, GTlsCertificate*,
                                            GTlsCertificateFlags errors, gpointer data) {
  // Handled here, so the load stays failed: no exception is ever made for the certificate.
  auto* self = static_cast<LoadFailureRecovery*>(data);
  self->show(FailurePage{.kind = FailurePage::Kind::certificate,
                         .address = uri ? uri : "",
                         .host = host_of(uri),
                         .certificate = certificate_problems(errors)});
  return TRUE;
}

void LoadFailureRecovery::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<LoadFailureRecovery*>(data);
  if (event == WEBKIT_LOAD_STARTED && !self->pages_.loading_own_page()) {
    // A real page is asked for (a retry, the Retry button, a navigation): its outcome
    // decides what comes next. One the window did not ask for itself (the user's Retry)
    // starts the delays over: a failed Retry is followed by a retry after the first delay.
    if (!std::exchange(self->own_retry_, false)) self->backoff_.reset();
    self->cancel_retry();
  } else if (event == WEBKIT_LOAD_COMMITTED && self->pages_.shown() == nullptr) {
    self->backoff_.reset();
  } else if (event == WEBKIT_LOAD_COMMITTED && self->retry_when_shown_) {
    self->retry_when_shown_ = false;
    self->retry_source_ =
        g_timeout_add(static_cast<guint>(self->backoff_.next().count()), on_retry_time, self);
  }
}

void LoadFailureRecovery::on_network_changed(GNetworkMonitor* monitor, gboolean available,
                                             gpointer data) {
  auto* self = static_cast<LoadFailureRecovery*>(data);
  const GNetworkConnectivity connectivity = g_network_monitor_get_connectivity(monitor);
  // Back: available again, or better connected than before (out of a captive portal).
  const bool back = available && (!self->network_available_ || connectivity > self->connectivity_);
  self->network_available_ = available;
  self->connectivity_ = connectivity;
  const FailurePage* shown = self->pages_.shown();
  if (back && shown && retries_by_itself(shown->kind) && !webkit_web_view_is_loading(self->view_)) {
    self->retry();
  }
}

gboolean LoadFailureRecovery::on_retry_time(gpointer data) {
  auto* self = static_cast<LoadFailureRecovery*>(data);
  self->retry_source_ = 0;
  const FailurePage* shown = self->pages_.shown();
  if (shown && retries_by_itself(shown->kind)) self->retry();
  return G_SOURCE_REMOVE;
}

}  // namespace tolvi::platform::gtk
