#pragma once
// Where the web views keep what web sites store: cookies, local storage, IndexedDB and the
// HTTP cache.

#include <string>

namespace tolvi::platform {

struct WebsiteDataDirectories {
  // Cookies (an SQLite file), local storage, IndexedDB and the engine's other site data.
  std::string data;
  // The HTTP cache.
  std::string cache;
};

}  // namespace tolvi::platform
