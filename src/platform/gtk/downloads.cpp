// No download ever starts or writes anything: responses the view cannot show, or that the
// server marks as attachments, are dropped (the current page stays), and whatever download
// the web context starts anyway is cancelled before it has a destination.

#include <string_view>

#include <libsoup/soup.h>

#include "platform/gtk/policies.hpp"
#include "support/text.hpp"

namespace tolvi::platform::gtk {
namespace {

constexpr const char* configured_key = "tolvi-downloads-cancelled";

// Content-Disposition: attachment, with or without parameters.
bool is_attachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (headers == nullptr) return false;
  const char* disposition = soup_message_headers_get_one(headers, "Content-Disposition");
  if (disposition == nullptr) return false;
  std::string_view value(disposition);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  constexpr std::string_view attachment = "attachment";
  return support::istarts_with(value, attachment) &&
         (value.size() == attachment.size() || value[attachment.size()] == ';' ||
          value[attachment.size()] == ' ' || value[attachment.size()] == '\t');
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
  const bool showable = webkit_response_policy_decision_is_mime_type_supported(response_decision) &&
                        !(response != nullptr && is_attachment(response));
  if (showable) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

gboolean on_download_decide_destination(WebKitDownload* download, gchar*, gpointer) {
  webkit_download_cancel(download);
  return TRUE;  // no destination is ever chosen, so nothing is written
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_download_decide_destination),
                   nullptr);
  webkit_download_cancel(download);
}

}  // namespace

void configure_downloads(WebKitWebContext* web_context) {
  if (g_object_get_data(G_OBJECT(web_context), configured_key) != nullptr) return;
  g_object_set_data(G_OBJECT(web_context), configured_key, GINT_TO_POINTER(1));
  g_signal_connect(web_context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

void install_download_policy(WebKitWebView* view) {
  configure_downloads(webkit_web_view_get_context(view));
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

}  // namespace tolvi::platform::gtk
