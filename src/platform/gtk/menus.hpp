#pragma once
// Native menus built from the menu model (platform::MenuNode) and kept in step with it: every
// widget watches its node, so text, enabled and checked state, accelerators, icons and added
// or removed items show at once. Accelerators use the primary modifier Control for Command;
// the model's Control becomes Super, Option becomes Alt. So Command-W is Ctrl+W,
// Option-Command-H is Ctrl+Alt+H and Control-Command-F (full screen) is Ctrl+Super+F: Super
// keeps the full-screen binding apart from the page's own Ctrl+F.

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

// Runs on the main thread with the item the user chose (a check item's state already
// toggled in the model).
using MenuActivation = std::function<void(const MenuNode& item)>;

// A GtkMenuBar showing the children of `menu`. Key bindings go into `accelerators`, which the
// window must own.
GtkWidget* build_menu_bar(const MenuNode::Ptr& menu, GtkAccelGroup* accelerators,
                          MenuActivation activate);

// A GtkMenu showing the children of `menu` (a context menu).
GtkWidget* build_menu(const MenuNode::Ptr& menu, GtkAccelGroup* accelerators,
                      MenuActivation activate);

}  // namespace tolvi::platform::gtk
