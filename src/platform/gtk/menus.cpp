#include "platform/gtk/menus.hpp"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "platform/gtk/keys.hpp"
#include "platform/gtk/pixbuf.hpp"

namespace tolvi::platform::gtk {
namespace {

constexpr const char* state_key = "tolvi-menu-state";

// What a page's text can do to the layout: a label on the bar shows at most this many
// characters and one in a menu at most that many, on one line; the rest is ellipsized.
constexpr int bar_label_chars = 40;
constexpr int menu_label_chars = 80;
// Icons show at most this many pixels wide and high (larger ones are scaled down).
constexpr int icon_size = 16;

// What every widget of one built menu shares.
struct Build {
  GtkAccelGroup* accelerators = nullptr;
  MenuActivation activate;
};

// The item widgets of one menu bar or menu, in order, with the nodes they show: a change of
// the children rebuilds only the widgets of the items that came or went.
struct ShownItems {
  struct Entry {
    MenuNode::Ptr node;  // held: a node's address names it only while it lives
    GtkWidget* widget;
  };
  std::vector<Entry> entries;
};

// One menu item widget and the node it shows.
struct ItemState {
  MenuNode::Ptr node;
  std::shared_ptr<Build> build;
  GtkWidget* widget = nullptr;
  GtkWidget* label = nullptr;    // icon items: the label beside the image
  GtkWidget* image = nullptr;    // icon items
  GtkWidget* submenu = nullptr;  // submenus: the GtkMenu with the children
  ShownItems shown;              // submenus: the widgets in `submenu`
  GdkBinding binding;
  gulong activate_handler = 0;
  MenuNode::Subscription subscription;  // last: goes first
};

// A menu bar or menu and the node whose children it shows.
struct ShellState {
  MenuNode::Ptr node;
  std::shared_ptr<Build> build;
  GtkWidget* shell = nullptr;
  ShownItems shown;
  MenuNode::Subscription subscription;
};

GtkWidget* build_item(const MenuNode::Ptr& node, const std::shared_ptr<Build>& build,
                      int label_chars);

// Brings the widgets of `shell` in step with the children of `node`. The items both share at
// the start and at the end keep their widgets; only those between are destroyed and built,
// so adding, removing or replacing one item costs one widget, however long the menu.
void sync(GtkWidget* shell, ShownItems& shown, const MenuNode& node,
          const std::shared_ptr<Build>& build) {
  const auto& children = node.children();
  auto& entries = shown.entries;
  std::size_t head = 0;
  while (head < entries.size() && head < children.size() && entries[head].node == children[head]) {
    ++head;
  }
  std::size_t tail = 0;
  while (tail < entries.size() - head && tail < children.size() - head &&
         entries[entries.size() - 1 - tail].node == children[children.size() - 1 - tail]) {
    ++tail;
  }
  const auto gone_begin = entries.begin() + static_cast<std::ptrdiff_t>(head);
  const auto gone_end = entries.end() - static_cast<std::ptrdiff_t>(tail);
  for (auto it = gone_begin; it != gone_end; ++it) gtk_widget_destroy(it->widget);
  entries.erase(gone_begin, gone_end);

  const int chars = GTK_IS_MENU_BAR(shell) ? bar_label_chars : menu_label_chars;
  std::vector<ShownItems::Entry> added;
  added.reserve(children.size() - head - tail);
  for (std::size_t i = head; i < children.size() - tail; ++i) {
    GtkWidget* widget = build_item(children[i], build, chars);
    gtk_menu_shell_insert(GTK_MENU_SHELL(shell), widget, static_cast<gint>(i));
    gtk_widget_show_all(widget);
    added.push_back({children[i], widget});
  }
  entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(head), added.begin(), added.end());
}

// One line of at most `chars` characters, ellipsized.
void bound_label(GtkWidget* label, int chars) {
  if (label == nullptr || !GTK_IS_LABEL(label)) return;
  gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  gtk_label_set_max_width_chars(GTK_LABEL(label), chars);
}

void apply_binding(ItemState& state) {
  if (state.binding.keyval != 0) {
    gtk_widget_remove_accelerator(state.widget, state.build->accelerators, state.binding.keyval,
                                  state.binding.modifiers);
  }
  const auto& accelerator = state.node->accelerator();
  state.binding = accelerator ? to_gdk_binding(*accelerator) : GdkBinding{};
  if (state.binding.keyval != 0) {
    gtk_widget_add_accelerator(state.widget, "activate", state.build->accelerators,
                               state.binding.keyval, state.binding.modifiers, GTK_ACCEL_VISIBLE);
  }
}

void apply_icon(ItemState& state) {
  if (!state.image) return;
  const auto& icon = state.node->icon();
  auto pixbuf = icon ? pixbuf_from(*icon) : nullptr;
  const std::uint32_t side = icon ? std::max(icon->width(), icon->height()) : 0;
  if (pixbuf && side > static_cast<std::uint32_t>(icon_size)) {
    const double scale = static_cast<double>(icon_size) / side;
    const int width = std::max(1, static_cast<int>(icon->width() * scale + 0.5));
    const int height = std::max(1, static_cast<int>(icon->height() * scale + 0.5));
    pixbuf = adopt(gdk_pixbuf_scale_simple(pixbuf.get(), width, height, GDK_INTERP_BILINEAR));
  }
  gtk_image_set_from_pixbuf(GTK_IMAGE(state.image), pixbuf.get());
}

void on_change(ItemState& state, MenuChange change) {
  switch (change) {
    case MenuChange::text:
      if (state.label) {
        gtk_label_set_text(GTK_LABEL(state.label), state.node->text().c_str());
      } else {
        gtk_menu_item_set_label(GTK_MENU_ITEM(state.widget), state.node->text().c_str());
      }
      return;
    case MenuChange::enabled:
      gtk_widget_set_sensitive(state.widget, state.node->enabled());
      return;
    case MenuChange::checked:
      if (GTK_IS_CHECK_MENU_ITEM(state.widget) &&
          gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(state.widget)) !=
              state.node->checked()) {
        // GTK activates a check item whose state is set: that is no choice of the user's.
        g_signal_handler_block(state.widget, state.activate_handler);
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(state.widget), state.node->checked());
        g_signal_handler_unblock(state.widget, state.activate_handler);
      }
      return;
    case MenuChange::accelerator:
      apply_binding(state);
      return;
    case MenuChange::icon:
      apply_icon(state);
      return;
    case MenuChange::children:
      if (state.submenu) sync(state.submenu, state.shown, *state.node, state.build);
      return;
  }
}

void on_activate(GtkMenuItem* widget, gpointer data) {
  auto* state = static_cast<ItemState*>(data);
  // Held here: the action may rebuild the menu and with it this item's state.
  const MenuNode::Ptr node = state->node;
  const std::shared_ptr<Build> build = state->build;
  if (node->kind() == MenuKind::check) {
    node->set_checked(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget)));
  }
  if (build->activate) build->activate(*node);
}

GtkWidget* new_item_widget(const MenuNode& node, ItemState& state) {
  switch (node.kind()) {
    case MenuKind::check: {
      GtkWidget* widget = gtk_check_menu_item_new_with_label(node.text().c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), node.checked());
      return widget;
    }
    case MenuKind::icon: {
      // The image beside an accelerator label, as GTK's own icon items were made.
      GtkWidget* widget = gtk_menu_item_new();
      GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
      state.image = gtk_image_new();
      state.label = gtk_accel_label_new(node.text().c_str());
      gtk_label_set_xalign(GTK_LABEL(state.label), 0);
      gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(state.label), widget);
      gtk_box_pack_start(GTK_BOX(box), state.image, FALSE, FALSE, 0);
      gtk_box_pack_end(GTK_BOX(box), state.label, TRUE, TRUE, 0);
      gtk_container_add(GTK_CONTAINER(widget), box);
      return widget;
    }
    default:
      // Plain label: the text is shown as it is (no mnemonic parsing).
      return gtk_menu_item_new_with_label(node.text().c_str());
  }
}

GtkWidget* build_item(const MenuNode::Ptr& node, const std::shared_ptr<Build>& build,
                      int label_chars) {
  if (node->kind() == MenuKind::separator) return gtk_separator_menu_item_new();
  auto* state = new ItemState{};
  state->node = node;
  state->build = build;
  state->widget = new_item_widget(*node, *state);
  bound_label(state->label ? state->label : gtk_bin_get_child(GTK_BIN(state->widget)), label_chars);
  g_object_set_data_full(G_OBJECT(state->widget), state_key, state,
                         [](gpointer data) { delete static_cast<ItemState*>(data); });
  gtk_widget_set_sensitive(state->widget, node->enabled());
  apply_icon(*state);

  const bool services =
      node->kind() == MenuKind::predefined && node->predefined() == Predefined::services;
  if (node->kind() == MenuKind::submenu || services) {
    gtk_widget_set_name(state->widget, node->id().c_str());
    // Nothing on this platform fills a services menu: it stays empty.
    state->submenu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(state->submenu), build->accelerators);
    if (!services) sync(state->submenu, state->shown, *node, build);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(state->widget), state->submenu);
  } else {
    apply_binding(*state);
    state->activate_handler =
        g_signal_connect(state->widget, "activate", G_CALLBACK(on_activate), state);
  }
  state->subscription = node->observe([state](MenuChange change) { on_change(*state, change); });
  return state->widget;
}

GtkWidget* watch_shell(GtkWidget* shell, const MenuNode::Ptr& menu,
                       const std::shared_ptr<Build>& build) {
  auto* state = new ShellState{};
  state->node = menu;
  state->build = build;
  state->shell = shell;
  g_object_set_data_full(G_OBJECT(shell), state_key, state,
                         [](gpointer data) { delete static_cast<ShellState*>(data); });
  sync(shell, state->shown, *menu, build);
  state->subscription = menu->observe([state](MenuChange change) {
    if (change == MenuChange::children)
      sync(state->shell, state->shown, *state->node, state->build);
  });
  return shell;
}

}  // namespace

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

GtkWidget* build_menu_bar(const MenuNode::Ptr& menu, GtkAccelGroup* accelerators,
                          MenuActivation activate) {
  auto build = std::make_shared<Build>(Build{accelerators, std::move(activate)});
  return watch_shell(gtk_menu_bar_new(), menu, build);
}

GtkWidget* build_menu(const MenuNode::Ptr& menu, GtkAccelGroup* accelerators,
                      MenuActivation activate) {
  auto build = std::make_shared<Build>(Build{accelerators, std::move(activate)});
  GtkWidget* shell = gtk_menu_new();
  gtk_menu_set_accel_group(GTK_MENU(shell), accelerators);
  return watch_shell(shell, menu, build);
}

}  // namespace tolvi::platform::gtk
