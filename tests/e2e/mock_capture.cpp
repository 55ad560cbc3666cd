#include "mock_capture.hpp"

#include <webkit2/webkit2.h>

namespace tolvi::e2e {

namespace {

// Runs whenever a web view starts a load, before the page's scripts can ask for a device.
gboolean enable_mock_devices(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  auto* view = WEBKIT_WEB_VIEW(g_value_get_object(&values[0]));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  if (!webkit_settings_get_enable_mock_capture_devices(settings)) {
    webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  }
  return TRUE;  // stay installed
}

}  // namespace

void install_mock_capture_devices() {
  // The class must exist before its signal can be looked up.
  gpointer web_view_class = g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);
  const guint load_changed = g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW);
  g_signal_add_emission_hook(load_changed, 0, enable_mock_devices, nullptr, nullptr);
  g_type_class_unref(web_view_class);
}

}  // namespace tolvi::e2e
