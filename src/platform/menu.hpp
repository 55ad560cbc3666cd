#pragma once
// Menus as one tree model: the application menu (every window's menu bar), a window's own
// menu, context menus and the menus a page builds are all made of MenuNode. A backend renders
// a tree natively and keeps it in step with the model: each node tells its observers what
// changed, so a change to an installed menu (text, enabled, checked, accelerator, icon, items
// added or removed) shows at once. Activating an item that is not a predefined one is reported
// by the backend with the item's id (ApplicationSetup::on_menu); predefined items perform
// their native action instead. Main thread only.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/image.hpp"

namespace tolvi::platform {

enum class MenuKind {
  menu,        // a root: a menu bar, a context menu, a tray menu
  submenu,     // an item with a menu of its own
  normal,      // an item with a text
  check,       // an item with a check mark
  icon,        // an item with an icon
  predefined,  // an item that performs a standard native action
  separator,   // a separator line
};

// The standard native actions of predefined items, in their fixed order. A predefined
// separator is a node of kind separator.
enum class Predefined {
  separator,
  copy,
  cut,
  paste,
  select_all,
  undo,
  redo,
  minimize,
  maximize,
  fullscreen,
  hide,
  hide_others,
  show_all,
  close_window,
  quit,
  about,
  services,
  bring_all_to_front,
};
inline constexpr int predefined_count = 18;

// A key binding in the platform-neutral modifier set. `command` is the primary modifier;
// the backend maps it to its own (Control on GTK). A letter key is lower case.
struct Accelerator {
  bool shift = false;
  bool control = false;
  bool alt = false;  // Option
  bool command = false;
  std::string key;
  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// Metadata shown by the About action. The backend uses only some of the fields.
struct AboutMetadata {
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<std::string> short_version;
  std::vector<std::string> authors;
  std::optional<std::string> comments;
  std::optional<std::string> copyright;
  std::optional<std::string> license;
  std::optional<std::string> website;
  std::optional<std::string> website_label;
  std::optional<std::string> credits;
  friend bool operator==(const AboutMetadata&, const AboutMetadata&) = default;
};

// What a node is made with; each member matters only for the kinds its comment names.
struct MenuItemOptions {
  std::string text;  // every kind but menu and separator
  bool enabled = true;
  bool checked = false;                           // check
  std::optional<Accelerator> accelerator;         // normal, check, icon, predefined
  std::optional<support::Image> icon;             // icon
  Predefined predefined = Predefined::separator;  // predefined, separator
  std::optional<AboutMetadata> about;             // predefined about
};

// What changed in a node, for its observers.
enum class MenuChange { text, enabled, checked, accelerator, icon, children };

class MenuNode : public std::enable_shared_from_this<MenuNode> {
 public:
  using Ptr = std::shared_ptr<MenuNode>;
  using Observer = std::function<void(MenuChange)>;

  static Ptr make(MenuKind kind, std::string id, MenuItemOptions options = {});

  const std::string& id() const { return id_; }
  MenuKind kind() const { return kind_; }
  const std::string& text() const { return options_.text; }
  bool enabled() const { return options_.enabled; }
  bool checked() const { return options_.checked; }
  const std::optional<Accelerator>& accelerator() const { return options_.accelerator; }
  const std::optional<support::Image>& icon() const { return options_.icon; }
  Predefined predefined() const { return options_.predefined; }
  const std::optional<AboutMetadata>& about() const { return options_.about; }
  // Menus and submenus hold children; other kinds never do.
  bool holds_children() const { return kind_ == MenuKind::menu || kind_ == MenuKind::submenu; }
  const std::vector<Ptr>& children() const { return children_; }

  // Each setter tells the observers when the value changes.
  void set_text(std::string text);
  void set_enabled(bool enabled);
  void set_checked(bool checked);
  void set_accelerator(std::optional<Accelerator> accelerator);
  void set_icon(std::optional<support::Image> icon);

  // Puts `child` at `position` (the end when past it). Refused when this node holds no
  // children, when `child` is a menu root, or when it would come to contain itself. A node may
  // sit in several menus at once.
  std::expected<void, std::string> insert(std::size_t position, Ptr child);
  std::expected<void, std::string> append(Ptr child);
  // The child that was at `position`, or nullptr when there is none.
  Ptr remove_at(std::size_t position);
  // Removes the first occurrence of `child`; false when it is not a child.
  bool remove(const MenuNode& child);

  // The first node with `id` in this tree, depth first, this node included; nullptr if none.
  Ptr find(std::string_view id);

  // The last change of the children: at `position`, `removed` children went and `added` came.
  // Observers of MenuChange::children may read it to follow a long list without comparing it
  // whole; what they keep must still be checked against children(), as an observer heard
  // before them may have changed the list again meanwhile.
  struct ChildrenChange {
    std::size_t position = 0;
    std::size_t removed = 0;
    std::size_t added = 0;
  };
  const ChildrenChange& last_children_change() const { return last_children_change_; }

  struct Watcher {
    Observer observer;
    bool active = true;
  };

  // Stops telling its observer when it goes (or when the node goes first).
  class Subscription {
   public:
    Subscription() = default;
    Subscription(std::weak_ptr<MenuNode> node, std::shared_ptr<Watcher> watcher)
        : node_(std::move(node)), observer_(std::move(watcher)) {}
    Subscription(Subscription&&) = default;
    Subscription& operator=(Subscription&& other) noexcept;
    ~Subscription() { reset(); }
    void reset();

   private:
    std::weak_ptr<MenuNode> node_;
    std::shared_ptr<Watcher> observer_;
  };
  // `observer` hears of every change of this node (not of its children's own changes).
  [[nodiscard]] Subscription observe(Observer observer);

  MenuNode(MenuKind kind, std::string id, MenuItemOptions options);  // use make()

 private:
  void notify(MenuChange change);
  bool contains(const MenuNode& node) const;
  void unobserve(const std::shared_ptr<Watcher>& watcher);

  std::string id_;
  MenuKind kind_;
  MenuItemOptions options_;
  std::vector<Ptr> children_;
  ChildrenChange last_children_change_;
  std::vector<std::shared_ptr<Watcher>> observers_;
};

// An id for a node that was given none: unique in this run of the process, and of a form
// ("__weft_menu_<n>") that no page-chosen id is expected to take.
std::string make_menu_id();

// How many entries at the start (`head`) and at the end (`tail`) a list kept for a menu's
// children shares with the children as they are now, compared by node; what lies between
// went or came. `node_of` gives an entry's node as a pointer.
struct SharedEnds {
  std::size_t head = 0;
  std::size_t tail = 0;
};
template <class Entry, class NodeOf>
SharedEnds shared_ends(const std::vector<Entry>& before, std::span<const MenuNode::Ptr> now,
                       NodeOf node_of) {
  SharedEnds ends;
  while (ends.head < before.size() && ends.head < now.size() &&
         node_of(before[ends.head]) == now[ends.head].get()) {
    ++ends.head;
  }
  while (ends.tail < before.size() - ends.head && ends.tail < now.size() - ends.head &&
         node_of(before[before.size() - 1 - ends.tail]) == now[now.size() - 1 - ends.tail].get()) {
    ++ends.tail;
  }
  return ends;
}

}  // namespace tolvi::platform
