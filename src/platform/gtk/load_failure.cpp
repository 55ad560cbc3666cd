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
  retry_when_shown_ = page.kind == FailurePage::Kind::connection;
  pages_.show(std::move(page));
}

void LoadFailureRecovery::retry() {
  cancel_retry();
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
  if (error != nullptr && error->domain == G_TLS_ERROR) {
    page.kind = FailurePage::Kind::certificate;
    page.certificate.handshake = error->code != G_TLS_ERROR_BAD_CERTIFICATE;
    page.certificate.unchecked = error->code == G_TLS_ERROR_BAD_CERTIFICATE;
  } else if (auto problem = connection_problem(error, self->network_available_)) {
    page.kind = FailurePage::Kind::connection;
    page.connection = *problem;
  } else {
    return FALSE;  // not the network's fault: WebKit's own handling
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
    // decides what comes next.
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
  if (back && shown && shown->kind == FailurePage::Kind::connection &&
      !webkit_web_view_is_loading(self->view_)) {
    self->retry();
  }
}

gboolean LoadFailureRecovery::on_retry_time(gpointer data) {
  auto* self = static_cast<LoadFailureRecovery*>(data);
  self->retry_source_ = 0;
  const FailurePage* shown = self->pages_.shown();
  if (shown && shown->kind == FailurePage::Kind::connection) self->retry();
  return G_SOURCE_REMOVE;
}

}  // namespace tolvi::platform::gtk
