#include "platform/gtk/menus.hpp"

#include <algorithm>
#include <memory>
#include <span>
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
// A closed submenu keeps its widgets in step with its items while it holds at most this many;
// a longer one is brought up to date when it opens, so that a stream of changes to a closed
// submenu costs no widget work.
constexpr std::size_t closed_menu_items = 64;
// A menu shows at most this many of its items; the rest are under its last item, "More", a
// submenu that shows the next ones the same way. GTK styles and lays out every item of a menu
// each time the menu opens or closes: for thousands of items that held the window for seconds.
constexpr std::size_t menu_page_items = 200;
constexpr const char* more_label = "More";

// What every widget of one built menu shares. Holds the group: key bindings are taken out of
// it when the menu goes, whichever goes first.
struct Build {
  Ref<GtkAccelGroup> accelerators;
  MenuActivation activate;
};

// ---- key bindings

// The key bindings of every item of a built menu, kept in step with the model apart from the
// widgets: an item in a closed submenu that was never filled answers its key as well. One
// entry per item, in a tree like the menu's.
struct KeyEntry {
  MenuNode::Ptr node;
  KeyEntry* parent = nullptr;  // nullptr for the root
  std::shared_ptr<Build> build;
  GClosure* closure = nullptr;  // connected to the group while the item has a binding
  struct Slot {
    const MenuNode* node;  // beside the entry, so that comparing the children stays in one array
    std::unique_ptr<KeyEntry> entry;
  };
  std::vector<Slot> children;
  MenuNode::Subscription subscription;  // last: goes first

  KeyEntry(MenuNode::Ptr node_, KeyEntry* parent_, std::shared_ptr<Build> build_);
  ~KeyEntry() { unbind(); }
  KeyEntry(const KeyEntry&) = delete;
  KeyEntry& operator=(const KeyEntry&) = delete;

  void bind();
  void unbind();
  void sync_children();
};

// A key of an enabled item in enabled submenus activates it, as its widget would.
gboolean on_key(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
  auto* entry = static_cast<KeyEntry*>(data);
  for (const KeyEntry* each = entry; each != nullptr; each = each->parent) {
    if (each->node->kind() != MenuKind::menu && !each->node->enabled()) return FALSE;
  }
  // Held here: the action may rebuild the menu and with it this entry.
  const MenuNode::Ptr node = entry->node;
  const std::shared_ptr<Build> build = entry->build;
  if (node->kind() == MenuKind::check) node->set_checked(!node->checked());
  if (build->activate) build->activate(*node);
  return TRUE;
}

KeyEntry::KeyEntry(MenuNode::Ptr node_, KeyEntry* parent_, std::shared_ptr<Build> build_)
    : node(std::move(node_)), parent(parent_), build(std::move(build_)) {
  bind();
  sync_children();
  subscription = node->observe([this](MenuChange change) {
    if (change == MenuChange::accelerator) bind();
    if (change == MenuChange::children) sync_children();
  });
}

void KeyEntry::unbind() {
  if (closure == nullptr) return;
  gtk_accel_group_disconnect(build->accelerators.get(), closure);
  g_closure_unref(closure);
  closure = nullptr;
}

void KeyEntry::bind() {
  unbind();
  const auto& accelerator = node->accelerator();
  if (!accelerator || node->holds_children() || node->kind() == MenuKind::separator) return;
  const GdkBinding binding = to_gdk_binding(*accelerator);
  if (binding.keyval == 0) return;
  closure = g_cclosure_new(G_CALLBACK(on_key), this, nullptr);
  g_closure_ref(closure);
  g_closure_sink(closure);
  gtk_accel_group_connect(build->accelerators.get(), binding.keyval, binding.modifiers,
                          GTK_ACCEL_VISIBLE, closure);
}

// The entries both share at the start and at the end stay; those between go and come. One
// item added or removed, as the model reports it, is followed without comparing the lists.
void KeyEntry::sync_children() {
  if (!node->holds_children()) return;
  const auto& items = node->children();
  const MenuNode::ChildrenChange& change = node->last_children_change();
  const std::size_t at = change.position;
  if (change.added == 1 && change.removed == 0 && items.size() == children.size() + 1 &&
      at < items.size() && (at == 0 || children[at - 1].node == items[at - 1].get()) &&
      (at == children.size() || children[at].node == items[at + 1].get())) {
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(at),
                    Slot{items[at].get(), std::make_unique<KeyEntry>(items[at], this, build)});
    return;
  }
  if (change.removed == 1 && change.added == 0 && items.size() + 1 == children.size() &&
      at < children.size() && (at == 0 || children[at - 1].node == items[at - 1].get()) &&
      (at == items.size() || children[at + 1].node == items[at].get())) {
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(at));
    return;
  }
  const auto [head, tail] =
      shared_ends(children, items, [](const Slot& slot) { return slot.node; });
  children.erase(children.begin() + static_cast<std::ptrdiff_t>(head),
                 children.end() - static_cast<std::ptrdiff_t>(tail));
  std::vector<Slot> added;
  added.reserve(items.size() - head - tail);
  for (std::size_t i = head; i < items.size() - tail; ++i) {
    added.push_back({items[i].get(), std::make_unique<KeyEntry>(items[i], this, build)});
  }
  children.insert(children.begin() + static_cast<std::ptrdiff_t>(head),
                  std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
}

// The item widgets of one menu bar or menu, in order, with the nodes they show: a change of
// the children rebuilds only the widgets of the items that came or went.
struct ShownItems {
  struct Entry {
    MenuNode::Ptr node;  // held: a node's address names it only while it lives
    GtkWidget* widget;
  };
  std::vector<Entry> entries;
  GtkWidget* more = nullptr;  // the "More" item after them, when the items go on past the page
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
  std::size_t first = 0;         // submenus: the first of the node's children `submenu` shows
  bool more = false;             // the "More" item of a page: `node` is the menu it pages
  bool stale = false;            // submenus: items changed while it was closed and long
  gulong activate_handler = 0;
  MenuNode::Subscription subscription;  // last: goes first
};

// A menu bar or menu and the node whose children it shows.
struct ShellState {
  MenuNode::Ptr node;
  std::shared_ptr<Build> build;
  GtkWidget* shell = nullptr;
  ShownItems shown;
  std::unique_ptr<KeyEntry> keys;  // the key bindings of the whole tree
  MenuNode::Subscription subscription;
};

GtkWidget* build_item(const MenuNode::Ptr& node, const std::shared_ptr<Build>& build,
                      int label_chars);
GtkWidget* build_more_item(const MenuNode::Ptr& node, std::size_t first,
                           const std::shared_ptr<Build>& build);

// The children of `node` that a menu showing them from `first` holds: a page of them, or all
// of them on a menu bar, which is always shown.
std::span<const MenuNode::Ptr> page_of(GtkWidget* shell, const MenuNode& node, std::size_t first) {
  const auto& all = node.children();
  const std::size_t begin = std::min(first, all.size());
  const std::size_t count =
      GTK_IS_MENU_BAR(shell) ? all.size() - begin : std::min(all.size() - begin, menu_page_items);
  return std::span(all).subspan(begin, count);
}

// Brings the widgets of `shell` in step with the children of `node` it shows, from `first`.
// The items both share at the start and at the end keep their widgets; only those between
// are destroyed and built, so adding, removing or replacing one item costs one widget,
// however long the menu.
void sync(GtkWidget* shell, ShownItems& shown, const MenuNode::Ptr& node, std::size_t first,
          const std::shared_ptr<Build>& build) {
  const auto children = page_of(shell, *node, first);
  auto& entries = shown.entries;
  const auto [head, tail] = shared_ends(
      entries, children, [](const ShownItems::Entry& entry) { return entry.node.get(); });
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

  const std::size_t next = std::min(first, node->children().size()) + children.size();
  if (next < node->children().size() && shown.more == nullptr) {
    shown.more = build_more_item(node, next, build);
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), shown.more);
    gtk_widget_show_all(shown.more);
  } else if (next == node->children().size() && shown.more != nullptr) {
    gtk_widget_destroy(shown.more);
    shown.more = nullptr;
  }
}

// One line of at most `chars` characters, ellipsized.
void bound_label(GtkWidget* label, int chars) {
  if (label == nullptr || !GTK_IS_LABEL(label)) return;
  gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  gtk_label_set_max_width_chars(GTK_LABEL(label), chars);
}

// The item's key binding as its label shows it; the key itself is the KeyEntry's.
void apply_binding(ItemState& state) {
  GtkWidget* label = state.label ? state.label : gtk_bin_get_child(GTK_BIN(state.widget));
  if (label == nullptr || !GTK_IS_ACCEL_LABEL(label)) return;
  const auto& accelerator = state.node->accelerator();
  const GdkBinding binding = accelerator ? to_gdk_binding(*accelerator) : GdkBinding{};
  gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), binding.keyval, binding.modifiers);
}

// A submenu's widgets follow its items while it is open or short; otherwise when it opens.
void refresh_submenu(ItemState& state) {
  if (gtk_widget_get_visible(state.submenu) ||
      page_of(state.submenu, *state.node, state.first).size() <= closed_menu_items) {
    sync(state.submenu, state.shown, state.node, state.first, state.build);
    state.stale = false;
  } else {
    state.stale = true;
  }
}

void on_submenu_show(GtkWidget*, gpointer data) {
  auto* state = static_cast<ItemState*>(data);
  if (state->stale) refresh_submenu(*state);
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
  // A "More" item follows its menu's children; the rest of that node is its menu's.
  if (state.more && change != MenuChange::children) return;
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
      if (state.submenu) refresh_submenu(state);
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

// Gives the item its submenu, which shows the node's children from `state.first`.
void attach_submenu(ItemState& state) {
  state.submenu = gtk_menu_new();
  gtk_menu_set_accel_group(GTK_MENU(state.submenu), state.build->accelerators.get());
  refresh_submenu(state);
  // Before GTK sizes and places it: a stale submenu is brought up to date first.
  g_signal_connect(state.submenu, "show", G_CALLBACK(on_submenu_show), &state);
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(state.widget), state.submenu);
}

// The item whose submenu goes on with the children of `node` from `first`.
GtkWidget* build_more_item(const MenuNode::Ptr& node, std::size_t first,
                           const std::shared_ptr<Build>& build) {
  auto* state = new ItemState{};
  state->node = node;
  state->build = build;
  state->first = first;
  state->more = true;
  state->widget = gtk_menu_item_new_with_label(more_label);
  g_object_set_data_full(G_OBJECT(state->widget), state_key, state,
                         [](gpointer data) { delete static_cast<ItemState*>(data); });
  attach_submenu(*state);
  state->subscription = node->observe([state](MenuChange change) { on_change(*state, change); });
  return state->widget;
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
  if (services) {
    // Nothing on this platform fills a services menu: it stays empty.
    GtkWidget* empty = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(empty), build->accelerators.get());
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(state->widget), empty);
  } else if (node->kind() == MenuKind::submenu) {
    gtk_widget_set_name(state->widget, node->id().c_str());
    attach_submenu(*state);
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
  sync(shell, state->shown, menu, 0, build);
  state->keys = std::make_unique<KeyEntry>(menu, nullptr, build);
  state->subscription = menu->observe([state](MenuChange change) {
    if (change == MenuChange::children)
      sync(state->shell, state->shown, state->node, 0, state->build);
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
  auto build = std::make_shared<Build>(Build{add_ref(accelerators), std::move(activate)});
  return watch_shell(gtk_menu_bar_new(), menu, build);
}

GtkWidget* build_menu(const MenuNode::Ptr& menu, GtkAccelGroup* accelerators,
                      MenuActivation activate) {
  auto build = std::make_shared<Build>(Build{add_ref(accelerators), std::move(activate)});
  GtkWidget* shell = gtk_menu_new();
  gtk_menu_set_accel_group(GTK_MENU(shell), accelerators);
  return watch_shell(shell, menu, build);
}

}  // namespace tolvi::platform::gtk
