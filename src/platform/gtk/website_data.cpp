#include "platform/gtk/website_data.hpp"

#include <string>

#include "platform/gtk/gobject.hpp"

namespace tolvi::platform::gtk {
namespace {

// The cookie jar inside the data folder.
constexpr const char* cookie_file = "cookies.sqlite";

}  // namespace

WebKitWebContext* make_web_context(const std::optional<WebsiteDataDirectories>& directories) {
  if (!directories) {
    const Ref<WebKitWebsiteDataManager> ephemeral(webkit_website_data_manager_new_ephemeral());
    return webkit_web_context_new_with_website_data_manager(ephemeral.get());
  }
  // Without base directories WebKit would pick folders named after the executable.
  const Ref<WebKitWebsiteDataManager> manager(
      webkit_website_data_manager_new("base-data-directory", directories->data.c_str(),
                                      "base-cache-directory", directories->cache.c_str(), nullptr));
  // Cookies stay in memory unless the jar is given a file.
  const std::string cookies = directories->data + "/" + cookie_file;
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager.get()), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return webkit_web_context_new_with_website_data_manager(manager.get());
}

}  // namespace tolvi::platform::gtk
