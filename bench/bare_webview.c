/* The engine's own cost, for comparison with the product: a bare GTK 3 window holding one
 * WebKitGTK web view that loads the URL given on the command line, nothing else.
 *
 *   bare_webview [--ipc] [--sandbox] [--size WxH] URL
 *
 * --ipc      also registers what the round-trip benchmark calls, each answering at once:
 *            the scheme "bare" (secure and CORS-enabled, like the product's command scheme;
 *            the request body is read to the end, the reply is the JSON text "0.1.0", or
 *            for the channel benchmark a message of a given size, see reply_body; a request
 *            with the product's command headers gets its response headers as well), the
 *            main-world message handler "bare" (the message is "<id>:<anything>"; the reply
 *            is the script `window.__bareReply(<id>, "0.1.0")`) and the reply-capable
 *            main-world message handler "bareReply" (its promise resolves to "0.1.0").
 * --sandbox  turns the web process sandbox on, as the product does.
 * --size     content size in logical pixels (default 1440x900, the product's main window).
 *
 * Built by the benchmark scripts with the system compiler and pkg-config.
 */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

static const char reply_json[] = "\"0.1.0\"";

static void read_body(WebKitURISchemeRequest* request) {
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) return;
  static char chunk[64 * 1024];
  gsize read = 0;
  while (g_input_stream_read_all(body, chunk, sizeof chunk, &read, NULL, NULL) &&
         read == sizeof chunk) {
  }
  g_object_unref(body);
}

/* "/json/<n>" and "/bytes/<n>" answer with a message like the product's test stream sends
 * (a JSON string literal of n bytes, or n bytes i % 251); anything else with reply_json. */
static GBytes* reply_body(const char* path, const char** type) {
  unsigned long size = 0;
  if (sscanf(path, "/json/%lu", &size) == 1 && size >= 2) {
    char* text = g_malloc(size);
    memset(text, 'a', size);
    text[0] = text[size - 1] = '"';
    *type = "application/json";
    return g_bytes_new_take(text, size);
  }
  if (sscanf(path, "/bytes/%lu", &size) == 1) {
    guint8* bytes = g_malloc(size ? size : 1);
    for (unsigned long i = 0; i < size; ++i) bytes[i] = (guint8)(i % 251);
    *type = "application/octet-stream";
    return g_bytes_new_take(bytes, size);
  }
  *type = "application/json";
  return g_bytes_new_static(reply_json, sizeof reply_json - 1);
}

static void serve_bare_scheme(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  read_body(request);
  const char* type = NULL;
  GBytes* body = reply_body(webkit_uri_scheme_request_get_path(request), &type);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, (gint64)g_bytes_get_size(body));
  g_bytes_unref(body);
  webkit_uri_scheme_response_set_status(response, 200, NULL);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  /* A request that carries the product's command headers gets its response headers too. */
  SoupMessageHeaders* sent = webkit_uri_scheme_request_get_http_headers(request);
  if (sent && soup_message_headers_get_one(sent, "Weft-Callback")) {
    soup_message_headers_append(headers, "Weft-Response", "ok");
    soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Weft-Response");
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

static void on_bare_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                            gpointer data) {
  (void)manager;
  WebKitWebView* view = WEBKIT_WEB_VIEW(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  char script[96];
  snprintf(script, sizeof script, "window.__bareReply(%lu, %s)", strtoul(text, NULL, 10),
           reply_json);
  g_free(text);
  webkit_web_view_evaluate_javascript(view, script, -1, NULL, NULL, NULL, NULL, NULL);
}

static gboolean on_bare_message_with_reply(WebKitUserContentManager* manager, JSCValue* value,
                                           WebKitScriptMessageReply* reply, gpointer data) {
  (void)manager;
  (void)data;
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "0.1.0");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

int main(int argc, char** argv) {
  gboolean ipc = FALSE;
  gboolean sandbox = FALSE;
  int width = 1440;
  int height = 900;
  const char* url = NULL;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--ipc") == 0) {
      ipc = TRUE;
    } else if (strcmp(argv[i], "--sandbox") == 0) {
      sandbox = TRUE;
    } else if (strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
      if (sscanf(argv[++i], "%dx%d", &width, &height) != 2) url = NULL;
    } else {
      url = argv[i];
    }
  }
  if (!url) {
    fprintf(stderr, "usage: bare_webview [--ipc] [--sandbox] [--size WxH] URL\n");
    return 2;
  }

  gtk_init(&argc, &argv);

  WebKitWebContext* context = webkit_web_context_new();
  if (sandbox) webkit_web_context_set_sandbox_enabled(context, TRUE);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                     "user-content-manager", content, NULL));
  if (ipc) {
    webkit_web_context_register_uri_scheme(context, "bare", serve_bare_scheme, NULL, NULL);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
    g_signal_connect(content, "script-message-received::bare", G_CALLBACK(on_bare_message), view);
    webkit_user_content_manager_register_script_message_handler(content, "bare");
    g_signal_connect(content, "script-message-with-reply-received::bareReply",
                     G_CALLBACK(on_bare_message_with_reply), NULL);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bareReply",
                                                                           NULL);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare_webview");
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(view, url);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
