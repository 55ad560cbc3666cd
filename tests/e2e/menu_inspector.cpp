/*
 * Polls the live GTK widget tree on a 100 ms timer and writes what it finds as one line of JSON,
 * so that a test process can follow the menus without hooks in the code that builds them. A tick
 * looks for a mapped window with a menu bar, describes the menus that are popped up, then walks
 * the bar's titles and their submenus recursively. Both walks share describe_item, so a bar item
 * and an open menu's item have the same fields. The text of the last printed report is the state
 * kept between ticks, and an unchanged report prints nothing.
 */
#include "menu_inspector.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

namespace tolvi::e2e {

namespace {

using Json = nlohmann::json;

// Depth-first search that tests the widget itself before its children and returns the first match,
// or null. A menu item's submenu is attached to the item and is no container child of it, so a
// search from an item stays within that item's own content.
template <class Predicate>
GtkWidget* find_descendant(GtkWidget* widget, Predicate matches) {
  if (matches(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
    found = find_descendant(GTK_WIDGET(child->data), matches);
  }
  // Frees the list cells; the widgets still belong to their container.
  g_list_free(children);
  return found;
}

// "ctrl+shift+z": modifiers in a fixed order, then the key's name in lower case.
std::string chord(guint key, GdkModifierType mods) {
  // Control, Shift and S give "ctrl+shift+s". Keys without a lower case keep GDK's spelling, so
  // Alt and F5 give "alt+F5".
  std::string text;
  if (mods & GDK_CONTROL_MASK) text += "ctrl+";
  if (mods & GDK_SHIFT_MASK) text += "shift+";
  if (mods & GDK_MOD1_MASK) text += "alt+";
  if (mods & (GDK_SUPER_MASK | GDK_MOD4_MASK)) text += "super+";
  if (mods & GDK_META_MASK) text += "meta+";
  const char* name = gdk_keyval_name(gdk_keyval_to_lower(key));
  return text + (name != nullptr ? name : "?");
}

// The accelerator an item shows, whichever way the shell attached it: set on the label,
// through an accel closure of an accel group, or through an accel path.
std::string accelerator(GtkMenuItem* item, GtkWidget* label) {
  if (label != nullptr && GTK_IS_ACCEL_LABEL(label)) {
    guint key = 0;
    GdkModifierType mods{};
    gtk_accel_label_get_accel(GTK_ACCEL_LABEL(label), &key, &mods);
    // Key 0 means that no accelerator was set on the label itself, so the closure is tried next.
    if (key != 0) return chord(key, mods);
    GClosure* closure = nullptr;
    g_object_get(label, "accel-closure", &closure, nullptr);
    if (closure != nullptr) {
      GtkAccelKey* found = nullptr;
      if (GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure)) {
        found = gtk_accel_group_find(
            group,
            [](GtkAccelKey*, GClosure* candidate, gpointer wanted) -> gboolean {
              // The group is searched by closure identity, since the key is what is being looked
              // up.
              return candidate == wanted;
            },
            closure);
      }
      // g_object_get returned a new reference, which is released here whether or not a key was
      // found.
      g_closure_unref(closure);
      if (found != nullptr && found->accel_key != 0) {
        return chord(found->accel_key, found->accel_mods);
      }
    }
  }
  if (const char* path = gtk_menu_item_get_accel_path(item)) {
    GtkAccelKey key;
    if (gtk_accel_map_lookup_entry(path, &key) && key.accel_key != 0) {
      return chord(key.accel_key, key.accel_mods);
    }
  }
  return "";
}

// Where a widget is on the screen, when it is mapped.
void add_geometry(Json& out, GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(widget);
  // Without a mapped widget the position fields are left out altogether, so a reader has to check
  // for "x" first; items of a closed submenu are such a case.
  if (window == nullptr || !gtk_widget_get_mapped(widget)) return;
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  int origin_x = 0;
  int origin_y = 0;
  // Screen position is the toplevel's origin plus the widget's offset inside it: an origin of
  // (100, 50) and an offset of (8, 20) give (108, 70).
  gdk_window_get_origin(gtk_widget_get_window(toplevel), &origin_x, &origin_y);
  int x = 0;
  int y = 0;
  gtk_widget_translate_coordinates(widget, toplevel, 0, 0, &x, &y);
  out["x"] = origin_x + x;
  out["y"] = origin_y + y;
  out["width"] = gtk_widget_get_allocated_width(widget);
  out["height"] = gtk_widget_get_allocated_height(widget);
}

// Describes one item and, through recursion, the whole tree below it, open or closed. "checked",
// "icon", "items" and the position appear just where they apply.
Json describe_item(GtkWidget* widget) {
  Json item;
  // GTK's checks yield an integer gboolean; the conversion makes the JSON value true or false
  // instead of 1 or 0.
  item["separator"] = GTK_IS_SEPARATOR_MENU_ITEM(widget) ? true : false;
  item["enabled"] = gtk_widget_get_sensitive(widget) ? true : false;
  item["visible"] = gtk_widget_get_visible(widget) ? true : false;
  if (GTK_IS_CHECK_MENU_ITEM(widget)) {
    item["checked"] = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget)) ? true : false;
  }
  GtkWidget* label =
      find_descendant(widget, [](GtkWidget* candidate) { return GTK_IS_LABEL(candidate); });
  // The label's text is the full string even when the screen shows it ellipsized.
  item["label"] = label != nullptr ? gtk_label_get_text(GTK_LABEL(label)) : "";
  item["accel"] = GTK_IS_MENU_ITEM(widget) ? accelerator(GTK_MENU_ITEM(widget), label) : "";
  // An icon shows as an image with pixels of its own: its size.
  GtkWidget* image = find_descendant(widget, [](GtkWidget* candidate) {
    return GTK_IS_IMAGE(candidate) &&
           gtk_image_get_storage_type(GTK_IMAGE(candidate)) == GTK_IMAGE_PIXBUF;
  });
  if (image != nullptr) {
    GdkPixbuf* pixbuf = gtk_image_get_pixbuf(GTK_IMAGE(image));
    item["icon"] = {{"width", gdk_pixbuf_get_width(pixbuf)},
                    {"height", gdk_pixbuf_get_height(pixbuf)}};
  }
  add_geometry(item, widget);
  GtkWidget* submenu =
      GTK_IS_MENU_ITEM(widget) ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget)) : nullptr;
  item["submenu"] = submenu != nullptr;
  if (submenu != nullptr) {
    // An empty submenu still gets an "items" array, while an item without a submenu has no such
    // key.
    Json items = Json::array();
    GList* children = gtk_container_get_children(GTK_CONTAINER(submenu));
    for (GList* child = children; child != nullptr; child = child->next) {
      items.push_back(describe_item(GTK_WIDGET(child->data)));
    }
    g_list_free(children);
    item["items"] = std::move(items);
  }
  return item;
}

// Menus on screen that are no menu bar: a menu bar's open submenus and context menus, each
// with its position and its items.
Json open_menus(GList* toplevels) {
  Json menus = Json::array();
  for (GList* entry = toplevels; entry != nullptr; entry = entry->next) {
    GtkWidget* popup = GTK_WIDGET(entry->data);
    if (!gtk_widget_get_mapped(popup)) continue;
    // GTK places a popped-up menu inside a toplevel window of its own, so the search starts from
    // the toplevels and goes down to the menu.
    GtkWidget* menu =
        find_descendant(popup, [](GtkWidget* candidate) { return GTK_IS_MENU(candidate); });
    if (menu == nullptr || !gtk_widget_get_mapped(menu)) continue;
    Json shown;
    GtkWidget* attached = gtk_menu_get_attach_widget(GTK_MENU(menu));
    // A submenu hangs from a menu item; a context menu from the window's content.
    shown["submenu_of"] = nullptr;
    // An owner item without a label gives "", which keeps it distinct from the null of a context
    // menu.
    if (attached != nullptr && GTK_IS_MENU_ITEM(attached)) {
      GtkWidget* label =
          find_descendant(attached, [](GtkWidget* candidate) { return GTK_IS_LABEL(candidate); });
      shown["submenu_of"] = label != nullptr ? gtk_label_get_text(GTK_LABEL(label)) : "";
    }
    add_geometry(shown, menu);
    Json items = Json::array();
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* child = children; child != nullptr; child = child->next) {
      items.push_back(describe_item(GTK_WIDGET(child->data)));
    }
    g_list_free(children);
    shown["items"] = std::move(items);
    menus.push_back(std::move(shown));
  }
  return menus;
}

std::string last_report;

// Timer callback. It returns G_SOURCE_CONTINUE on both paths, because any other result would end
// the polling.
gboolean inspect(gpointer) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* menubar = nullptr;
  GtkWidget* window = nullptr;
  // The loop stops as soon as a bar is found, which leaves `window` at the toplevel holding it;
  // the coordinates below depend on that.
  for (GList* item = toplevels; item != nullptr && menubar == nullptr; item = item->next) {
    window = GTK_WIDGET(item->data);
    if (!gtk_widget_get_mapped(window)) continue;
    menubar =
        find_descendant(window, [](GtkWidget* candidate) { return GTK_IS_MENU_BAR(candidate); });
  }
  // GTK gives a widget a 1x1 allocation until it is laid out, so a width of 1 or less means the
  // positions are not settled yet. The next tick tries again, and until then popups go unreported
  // too.
  if (menubar == nullptr || !gtk_widget_get_mapped(menubar) ||
      gtk_widget_get_allocated_width(menubar) <= 1) {
    g_list_free(toplevels);
    return G_SOURCE_CONTINUE;
  }
  // Has to run before the list of toplevels is freed on the next line.
  Json popups = open_menus(toplevels);
  g_list_free(toplevels);

  int origin_x = 0;
  int origin_y = 0;
  gdk_window_get_origin(gtk_widget_get_window(window), &origin_x, &origin_y);
  Json menus = Json::array();
  GList* children = gtk_container_get_children(GTK_CONTAINER(menubar));
  for (GList* child = children; child != nullptr; child = child->next) {
    GtkWidget* widget = GTK_WIDGET(child->data);
    Json menu = describe_item(widget);
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(widget, window, 0, 0, &x, &y);
    // Titles get their position here even when describe_item left it out for an unmapped widget;
    // for mapped ones this overwrites the fields with the same kind of screen coordinates.
    menu["x"] = origin_x + x;
    menu["y"] = origin_y + y;
    menu["width"] = gtk_widget_get_allocated_width(widget);
    menu["height"] = gtk_widget_get_allocated_height(widget);
    menus.push_back(std::move(menu));
  }
  g_list_free(children);

  const char* application_name = g_get_application_name();
  Json report = {{"application_name", application_name != nullptr ? application_name : ""},
                 {"menus", std::move(menus)},
                 {"open", std::move(popups)}};
  std::string text = report.dump();
  // Compares the complete text, so a moved menu counts as a change just as a new label does.
  if (text != last_report) {
    std::printf("menu-json: %s\n", text.c_str());
    // Stdout is fully buffered when it goes to a pipe, and without the flush a waiting reader
    // might not see the line.
    std::fflush(stdout);
    last_report = std::move(text);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

// The callback runs in the thread that iterates the main context, between other events, so it can
// touch widgets without locking. A change shows up at the next tick, and a state that comes and
// goes between two ticks is not reported. Each call adds another timer.
void install_menu_inspector() { g_timeout_add(100, inspect, nullptr); }

}  // namespace tolvi::e2e
