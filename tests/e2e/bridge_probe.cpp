/*
 * Hooks the load signal of the web view class, so that views can be probed without the code that
 * creates them taking part. A view's first load signal gives its content manager a message handler
 * and a user script. The script then runs in each top-level document, tries one call and posts a
 * JSON report, which the handler prints.
 */
#include "bridge_probe.hpp"

#include <webkit2/webkit2.h>

#include <cstdio>

namespace tolvi::e2e {

namespace {

// The timeout resolves to a private object compared by identity, so even a null answer counts as
// an answer. A missing bridge throws inside the try and is reported as refused.
constexpr const char* probe_script = R"js(
(async () => {
  const kind = (document.body && document.body.dataset.kind) || 'page';
  let outcome;
  try {
    const silence = {};
    const timeout = new Promise((resolve) => setTimeout(() => resolve(silence), 1000));
    const answer = await Promise.race([window.__WEFT__.invoke('plugin:app|version'), timeout]);
    outcome = answer === silence ? 'no answer' : 'answered ' + JSON.stringify(answer);
  } catch (error) {
    outcome = 'refused ' + String(error);
  }
  // Where the page's button is, for tests that click it: its centre in the view.
  const button = document.getElementById('retry');
  const box = button && button.getBoundingClientRect();
  const report = {
    kind,
    outcome,
    text: document.body ? document.body.innerText : '',
    viewHeight: window.innerHeight,
    button: box ? { x: box.x + box.width / 2, y: box.y + box.height / 2 } : null,
  };
  window.webkit.messageHandlers.weftProbe.postMessage(JSON.stringify(report));
})();
)js";

void on_probe_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  // The string is a new allocation owned here, hence the g_free below.
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::printf("probe: %s\n", text);
  // Stdout is block-buffered on a pipe; without the flush a waiting reader would not see the line
  // yet.
  std::fflush(stdout);
  g_free(text);
}

// Runs when a web view starts a load; sets the probe up once per view.
gboolean add_probe(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  auto* view = WEBKIT_WEB_VIEW(g_value_get_object(&values[0]));
  // One load emits the signal several times; without this mark each would add another script and
  // duplicate the output.
  if (g_object_get_data(G_OBJECT(view), "weft-e2e-probe") != nullptr) return TRUE;
  g_object_set_data(G_OBJECT(view), "weft-e2e-probe", GINT_TO_POINTER(1));
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  g_signal_connect(content, "script-message-received::weftProbe", G_CALLBACK(on_probe_message),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "weftProbe");
  WebKitUserScript* script =
      webkit_user_script_new(probe_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  return TRUE;  // stay installed
}

}  // namespace

void install_bridge_probe() {
  // Signals are registered when the class is initialised, so holding a reference makes the lookup
  // work before any view exists.
  gpointer web_view_class = g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);
  const guint load_changed = g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW);
  g_signal_add_emission_hook(load_changed, 0, add_probe, nullptr, nullptr);
  g_type_class_unref(web_view_class);
}

}  // namespace tolvi::e2e
