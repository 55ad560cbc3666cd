#pragma once
// A GtkMenuBar built from the platform menu model. Accelerators use the primary modifier
// Control for Command; the model's Control becomes Super, Option becomes Alt. So
// Command-W is Ctrl+W, Option-Command-H is Ctrl+Alt+H and Control-Command-F (full screen)
// is Ctrl+Super+F: Super keeps the full-screen binding apart from the page's own Ctrl+F.

#include <gtk/gtk.h>

#include <functional>

#include "platform/menu.hpp"

namespace tolvi::platform::gtk {

// GDK key and modifier mask for an accelerator; keyval 0 when it has none.
struct GdkBinding {
  guint keyval = 0;
  GdkModifierType modifiers = GdkModifierType(0);
};
GdkBinding to_gdk_binding(const Accelerator& accelerator);

// Builds the menu bar; `activate` runs on the main thread with the chosen item. Key
// bindings are added to `accelerators`, which the window must own.
GtkWidget* build_menu_bar(const MenuBar& menu, GtkAccelGroup* accelerators,
                          std::function<void(const MenuItem&)> activate);

}  // namespace tolvi::platform::gtk
