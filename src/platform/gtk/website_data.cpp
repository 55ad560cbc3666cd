#include "platform/gtk/website_data.hpp"

#include <string>

namespace tolvi::platform::gtk {
namespace {

// The cookie jar inside the data folder.
constexpr const char* cookie_file = "cookies.sqlite";

}  // namespace

WebKitWebContext* make_web_context(const std::optional<WebsiteDataDirectories>& directories) {
  if (!directories) {
    WebKitWebsiteDataManager* ephemeral = webkit_website_data_manager_new_ephemeral();
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(ephemeral);
    g_object_unref(ephemeral);
    return context;
  }
  // Without base directories WebKit would pick folders named after the executable.
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", directories->data.c_str(),
                                      "base-cache-directory", directories->cache.c_str(), nullptr);
  // Cookies stay in memory unless the jar is given a file.
  const std::string cookies = directories->data + "/" + cookie_file;
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context;
}

}  // namespace tolvi::platform::gtk
