#pragma once
// A web view's recovery from what keeps it from showing its page: failed loads
// (load_failure.hpp) and ended content processes (crash_recovery.hpp), both through the
// failure pages (failure_pages.hpp).

#include <webkit2/webkit2.h>

#include "platform/failure_page.hpp"
#include "platform/retry_policy.hpp"

namespace tolvi::platform::gtk {

// Installs it on `view`, which owns it from then on. Call before the first load.
void install_page_recovery(WebKitWebView* view, PageStyle style, RecoveryPolicy policy);

}  // namespace tolvi::platform::gtk
