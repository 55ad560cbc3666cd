#pragma once
// A menu of the model (platform/menu.hpp) as another process sees it when the menu is
// exported to it, as the tray exports its menu: every place an item shows in the menu gets a
// number (0 is the menu itself) that it keeps while it stays in that place, also while items
// around it, or items with the same id, come and go; a number that went is not given out
// again. Like the menu bar, it watches every node it shows, and it collects what changed
// until the exporter takes the changes to announce them: the items whose own properties
// changed, the items that came and went, and the nearest item that holds every change of
// structure. Properties are read from the model as they are now; the structure it shows is
// the model's as of the last take_changes() (the one the other side was told of), so the
// changes of one turn of the loop go out as one, and an item removed and put back in its
// place meanwhile keeps its number. The layout revision grows by one each time changes of
// structure are taken. Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "platform/menu.hpp"

namespace tolvi::platform {

class MenuExport {
 public:
  using Number = std::int32_t;
  static constexpr Number root = 0;

  struct Item {
    MenuNode::Ptr node;  // for the root, the menu
    Number parent = -1;  // -1 for the root
    std::vector<Number> children;
    MenuNode::Subscription watch;
  };

  // What changed since the changes were last taken.
  struct Changes {
    // Items that still show, were there before and whose own properties changed.
    std::map<Number, std::set<MenuChange>> changed;
    std::set<Number> added;    // items that came (and still show)
    std::set<Number> removed;  // items that were there before and went
    // The nearest item whose subtree holds every change of structure (the revision has grown);
    // none: no such change.
    std::optional<Number> layout;
    bool empty() const { return changed.empty() && added.empty() && removed.empty() && !layout; }
  };

  // `changed` runs when a change arrives while none is waiting to be taken (the changes may
  // still net out to none).
  MenuExport(MenuNode::Ptr menu, std::function<void()> changed);
  MenuExport(const MenuExport&) = delete;
  MenuExport& operator=(const MenuExport&) = delete;

  // Shows `menu` in place of the menu shown so far; items of the new menu that showed at the
  // same place in the old one keep their numbers.
  void set_menu(MenuNode::Ptr menu);
  const MenuNode::Ptr& menu() const { return items_.at(root).node; }

  const Item* find(Number number) const;
  const std::map<Number, Item>& items() const { return items_; }
  std::uint32_t revision() const { return revision_; }

  // The node a click on `number` chooses, when it can be chosen: an enabled item that is
  // neither a separator nor shows a submenu. nullptr otherwise.
  MenuNode::Ptr choice(Number number) const;

  bool has_changes() const { return waiting_; }
  Changes take_changes();

  // How an item shows: as a separator line; with a submenu (a services menu shows as an
  // empty one); with items of its own below it.
  static bool is_separator(const MenuNode& node);
  static bool shows_submenu(const MenuNode& node);

 private:
  static bool holds_items(const MenuNode& node);
  Number add(const MenuNode::Ptr& node, Number parent);
  void populate(Number number);
  void sync(Number number);
  void drop(Number number);
  void watch(Number number);
  void on_change(Number number, MenuChange change);
  void mark();
  Number next_number();

  std::map<Number, Item> items_;
  std::function<void()> changed_callback_;
  Number last_number_ = 0;
  std::uint32_t revision_ = 1;
  bool waiting_ = false;
  std::map<Number, std::set<MenuChange>> changed_;
  std::set<Number> added_;
  std::set<Number> removed_;
  std::set<Number> layouts_;
  std::set<Number> dirty_;  // items whose node's children changed since the last take
};

}  // namespace tolvi::platform
