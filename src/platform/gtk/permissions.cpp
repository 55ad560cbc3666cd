// Camera, microphone and screen requests: the user decides in a dialog, nothing is granted
// silently. One question at a time: a request made while a question is open is denied, so
// that a page cannot stack questions until one is answered by mistake. Every other
// permission request is denied.

#include <string>

#include "platform/gtk/policies.hpp"
#include "platform/gtk/webview.hpp"
#include "platform/permission.hpp"

namespace tolvi::platform::gtk {
namespace {

// The question open now, if any (main thread).
GtkWidget* open_question = nullptr;

void on_permission_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* request = static_cast<WebKitPermissionRequest*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                               gpointer data) {
  auto* window = static_cast<GtkWindow*>(data);
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) || open_question != nullptr) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  const CaptureRequest asked{
      .video = webkit_user_media_permission_is_for_video_device(media) != 0,
      .audio = webkit_user_media_permission_is_for_audio_device(media) != 0,
      .display = webkit_user_media_permission_is_for_display_device(media) != 0};
  // The committed document: the view's URI already names the target of a load under way,
  // while the document asking is still the old one.
  const NativeWebView* native = NativeWebView::from_widget(view);
  const std::string question =
      permission_question(native ? native->committed_uri() : std::string(), asked);
  GtkWidget* dialog = gtk_message_dialog_new(window, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "%s", question.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Deny", GTK_RESPONSE_REJECT, "_Allow",
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_title(GTK_WINDOW(dialog), "Permission");
  // Unanswered when the dialog goes away otherwise: the request is denied on release.
  g_object_set_data_full(G_OBJECT(dialog), "tolvi-permission-request", g_object_ref(request),
                         g_object_unref);
  g_signal_connect(dialog, "response", G_CALLBACK(on_permission_response), request);
  open_question = dialog;
  g_signal_connect(dialog, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer) { open_question = nullptr; }), nullptr);
  gtk_widget_show(dialog);
  return TRUE;
}

}  // namespace

void install_permission_policy(WebKitWebView* view, GtkWindow* window) {
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), window);
}

}  // namespace tolvi::platform::gtk
