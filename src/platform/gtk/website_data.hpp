#pragma once
// The application's web context and the website data store behind it.

#include <webkit2/webkit2.h>

#include <optional>

#include "platform/website_data.hpp"

namespace tolvi::platform::gtk {

// A new web context (the caller owns the reference) whose web views keep their website
// data in `directories`: cookies persistently in an SQLite file, local storage and
// IndexedDB in the data folder, the HTTP cache in the cache folder. The folders must exist.
// Without directories nothing outlives the process.
WebKitWebContext* make_web_context(const std::optional<WebsiteDataDirectories>& directories);

}  // namespace tolvi::platform::gtk
