/*
 * Builds a GtkMenuBar from the menu model in one pass, with a top-level item and a menu of its own
 * for each submenu. Ordinary items get a key binding, if they have one, and a handler; a click and
 * the key both raise "activate", which ends in the caller's callback. The handlers share one
 * callback, while each holds its own copy of the item it reports.
 */
#include "platform/gtk/menu_bar.hpp"

#include <memory>

#include "platform/gtk/keys.hpp"

namespace tolvi::platform::gtk {
namespace {

// Belongs to one signal connection, which deletes it.
struct ItemAction {
  MenuItem item;
  std::shared_ptr<std::function<void(const MenuItem&)>> activate;
};

void on_activate(GtkMenuItem*, gpointer data) {
  auto* action = static_cast<ItemAction*>(data);
  (*action->activate)(action->item);
}

GtkWidget* build_item(const MenuItem& item, GtkAccelGroup* accelerators,
                      const std::shared_ptr<std::function<void(const MenuItem&)>>& activate) {
  if (item.kind == MenuItemKind::separator) return gtk_separator_menu_item_new();
  // Plain label: the title is shown as it is (no mnemonic parsing).
  GtkWidget* widget = gtk_menu_item_new_with_label(item.title.c_str());
  gtk_widget_set_sensitive(widget, item.enabled);
  if (item.kind == MenuItemKind::services) {
    // Nothing on this platform fills a services menu: it stays empty.
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), gtk_menu_new());
    return widget;
  }
  const GdkBinding binding = to_gdk_binding(item.accelerator);
  if (binding.keyval != 0) {
    gtk_widget_add_accelerator(widget, "activate", accelerators, binding.keyval, binding.modifiers,
                               GTK_ACCEL_VISIBLE);
  }
  // GLib runs the deleter when the connection goes, at the latest with the widget, so the
  // ItemAction lives as long as the handler can be called.
  g_signal_connect_data(
      widget, "activate", G_CALLBACK(on_activate), new ItemAction{item, activate},
      [](gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); }, GConnectFlags(0));
  return widget;
}

}  // namespace

// An unknown key name leaves keyval 0 but may still set modifiers, so callers test keyval, as
// build_item does.
GdkBinding to_gdk_binding(const Accelerator& accelerator) {
  GdkBinding binding;
  if (accelerator.key.empty()) return binding;
  binding.keyval = keyval_for(accelerator.key);
  int mask = 0;
  if (accelerator.shift) mask |= GDK_SHIFT_MASK;
  if (accelerator.command) mask |= GDK_CONTROL_MASK;
  if (accelerator.control) mask |= GDK_SUPER_MASK;
  if (accelerator.alt) mask |= GDK_MOD1_MASK;
  binding.modifiers = static_cast<GdkModifierType>(mask);
  return binding;
}

GtkWidget* build_menu_bar(const MenuBar& menu, GtkAccelGroup* accelerators,
                          std::function<void(const MenuItem&)> activate) {
  // Moved to the heap once: the callback lives until the last item holding it is destroyed.
  auto shared = std::make_shared<std::function<void(const MenuItem&)>>(std::move(activate));
  GtkWidget* bar = gtk_menu_bar_new();
  for (const Submenu& submenu : menu.submenus) {
    GtkWidget* top = gtk_menu_item_new_with_label(submenu.title.c_str());
    gtk_widget_set_sensitive(top, submenu.enabled);
    if (submenu.id) gtk_widget_set_name(top, submenu.id->c_str());
    GtkWidget* list = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(list), accelerators);
    for (const MenuItem& item : submenu.items) {
      gtk_menu_shell_append(GTK_MENU_SHELL(list), build_item(item, accelerators, shared));
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), list);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  // The bar still has its floating reference, which the container it is added to takes over.
  return bar;
}

}  // namespace tolvi::platform::gtk
