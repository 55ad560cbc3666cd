#include "platform/gtk/page_recovery.hpp"

#include <utility>

#include "platform/gtk/crash_recovery.hpp"
#include "platform/gtk/failure_pages.hpp"
#include "platform/gtk/load_failure.hpp"

namespace tolvi::platform::gtk {
namespace {

// In this order: the failure pages see each load change before the recoveries ask them
// about it.
struct PageRecovery {
  PageRecovery(WebKitWebView* view, PageStyle style, RecoveryPolicy policy)
      : pages(view, std::move(style)), load(view, pages, policy), crash(view, pages, policy) {}
  FailurePages pages;
  LoadFailureRecovery load;
  CrashRecovery crash;
};

}  // namespace

void install_page_recovery(WebKitWebView* view, PageStyle style, RecoveryPolicy policy) {
  g_object_set_data_full(G_OBJECT(view), "tolvi-page-recovery",
                         new PageRecovery(view, std::move(style), policy),
                         [](gpointer data) { delete static_cast<PageRecovery*>(data); });
}

}  // namespace tolvi::platform::gtk
