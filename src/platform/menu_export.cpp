#include "platform/menu_export.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace tolvi::platform {

MenuExport::MenuExport(MenuNode::Ptr menu, std::function<void()> changed)
    : changed_callback_(std::move(changed)) {
  items_[root].node = std::move(menu);
  watch(root);
  populate(root);
  added_.clear();  // what shows from the start is no change
}

bool MenuExport::is_separator(const MenuNode& node) {
  return node.kind() == MenuKind::separator ||
         (node.kind() == MenuKind::predefined && node.predefined() == Predefined::separator);
}

bool MenuExport::shows_submenu(const MenuNode& node) {
  return node.kind() == MenuKind::submenu ||
         (node.kind() == MenuKind::predefined && node.predefined() == Predefined::services);
}

// Nothing on this platform fills a services menu: only menus and submenus show items.
bool MenuExport::holds_items(const MenuNode& node) { return node.holds_children(); }

const MenuExport::Item* MenuExport::find(Number number) const {
  const auto it = items_.find(number);
  return it == items_.end() ? nullptr : &it->second;
}

MenuNode::Ptr MenuExport::choice(Number number) const {
  const Item* item = number == root ? nullptr : find(number);
  if (!item) return nullptr;
  const MenuNode& node = *item->node;
  if (!node.enabled() || is_separator(node) || shows_submenu(node)) return nullptr;
  return item->node;
}

void MenuExport::set_menu(MenuNode::Ptr menu) {
  Item& shown = items_.at(root);
  if (shown.node == menu) return;
  shown.node = std::move(menu);
  watch(root);
  dirty_.insert(root);
  mark();
}

MenuExport::Changes MenuExport::take_changes() {
  // The items whose children changed are brought in step, those nearer the menu first (they
  // may take others with them). An item that went and came back within the turn keeps its
  // number.
  std::vector<std::pair<int, Number>> by_depth;
  for (Number number : dirty_) {
    int depth = 0;
    for (Number at = number; at != root; at = items_.at(at).parent) ++depth;
    by_depth.emplace_back(depth, number);
  }
  dirty_.clear();
  std::sort(by_depth.begin(), by_depth.end());
  for (const auto& [depth, number] : by_depth) {
    if (items_.contains(number)) sync(number);
  }

  Changes changes;
  changes.changed = std::move(changed_);
  changes.added = std::move(added_);
  changes.removed = std::move(removed_);
  // The nearest item above (or at) every item whose children changed and that still shows.
  std::optional<std::vector<Number>> common;  // path from the root
  for (Number number : layouts_) {
    if (!items_.contains(number)) continue;  // went with a change above it, also recorded
    std::vector<Number> path;
    for (Number at = number; at != -1; at = items_.at(at).parent) path.push_back(at);
    std::reverse(path.begin(), path.end());
    if (!common) {
      common = std::move(path);
      continue;
    }
    const auto [mine, theirs] =
        std::mismatch(common->begin(), common->end(), path.begin(), path.end());
    common->erase(mine, common->end());
  }
  if (common && !common->empty()) {
    changes.layout = common->back();
    ++revision_;
  }
  // A new item is announced whole.
  for (Number number : changes.added) changes.changed.erase(number);
  changed_.clear();
  added_.clear();
  removed_.clear();
  layouts_.clear();
  waiting_ = false;
  return changes;
}

MenuExport::Number MenuExport::next_number() {
  // Numbers are not given out again while they can be helped: only after two thousand
  // million items have come does the count start over, past the numbers still in use.
  do {
    last_number_ = last_number_ == std::numeric_limits<Number>::max() ? root + 1 : last_number_ + 1;
  } while (items_.contains(last_number_));
  return last_number_;
}

MenuExport::Number MenuExport::add(const MenuNode::Ptr& node, Number parent) {
  const Number number = next_number();
  Item& item = items_[number];
  item.node = node;
  item.parent = parent;
  watch(number);
  populate(number);
  added_.insert(number);
  return number;
}

// The children of a new item, numbered afresh.
void MenuExport::populate(Number number) {
  const MenuNode::Ptr node = items_.at(number).node;
  if (!node || !holds_items(*node)) return;
  std::vector<Number> children;
  children.reserve(node->children().size());
  for (const MenuNode::Ptr& child : node->children()) children.push_back(add(child, number));
  items_.at(number).children = std::move(children);
}

// Brings the children of `number` in step with its node's. An item that stays keeps its
// number: the k-th showing of a node among the children takes the number of its k-th
// showing before.
void MenuExport::sync(Number number) {
  const MenuNode::Ptr node = items_.at(number).node;
  const std::vector<Number> before = items_.at(number).children;
  static const std::vector<MenuNode::Ptr> none;
  const std::vector<MenuNode::Ptr>& now = node && holds_items(*node) ? node->children() : none;

  const auto node_of = [&](Number n) { return items_.at(n).node.get(); };
  // The common start and end are matched place by place, the rest by node.
  const auto [head, tail] = shared_ends(before, now, node_of);
  std::map<const MenuNode*, std::vector<Number>> unused;  // the last showing first
  for (std::size_t i = before.size() - tail; i-- > head;) {
    unused[node_of(before[i])].push_back(before[i]);
  }
  std::vector<Number> after(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(head));
  after.reserve(now.size());
  for (std::size_t i = head; i < now.size() - tail; ++i) {
    auto found = unused.find(now[i].get());
    if (found != unused.end() && !found->second.empty()) {
      after.push_back(found->second.back());
      found->second.pop_back();
    } else {
      after.push_back(add(now[i], number));
    }
  }
  after.insert(after.end(), before.end() - static_cast<std::ptrdiff_t>(tail), before.end());
  for (const auto& [shown, numbers] : unused) {
    for (Number gone : numbers) drop(gone);
  }
  if (after == before) return;
  items_.at(number).children = std::move(after);
  layouts_.insert(number);
}

void MenuExport::drop(Number number) {
  auto it = items_.find(number);
  if (it == items_.end()) return;
  const std::vector<Number> children = it->second.children;
  items_.erase(it);  // the watch ends with it
  for (Number child : children) drop(child);
  changed_.erase(number);
  layouts_.erase(number);
  dirty_.erase(number);
  if (added_.erase(number) == 0) removed_.insert(number);
}

void MenuExport::watch(Number number) {
  Item& item = items_.at(number);
  item.watch.reset();
  if (!item.node) return;
  item.watch = item.node->observe([this, number](MenuChange change) { on_change(number, change); });
}

void MenuExport::on_change(Number number, MenuChange change) {
  if (!items_.contains(number)) return;
  if (change == MenuChange::children) {
    dirty_.insert(number);
  } else if (number != root) {
    changed_[number].insert(change);
  }
  mark();
}

void MenuExport::mark() {
  if (waiting_) return;
  waiting_ = true;
  if (changed_callback_) changed_callback_();
}

}  // namespace tolvi::platform
