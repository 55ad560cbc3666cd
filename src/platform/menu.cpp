/*
 * Keeps menus as trees of shared nodes and tells a node's observers after its state has been
 * changed. Setters and child edits write the model first and notify last, so an observer can read
 * the new state from the node. Notification does not climb to parents: whoever follows a whole
 * tree must observe each node in it. A subscription links weakly to its node, so either may go
 * first.
 */
#include "platform/menu.hpp"

#include <algorithm>
#include <atomic>

namespace tolvi::platform {

MenuNode::MenuNode(MenuKind kind, std::string id, MenuItemOptions options)
    : id_(std::move(id)), kind_(kind), options_(std::move(options)) {}

MenuNode::Ptr MenuNode::make(MenuKind kind, std::string id, MenuItemOptions options) {
  // Overrides whatever action the options name, so a separator's kind and predefined action agree.
  if (kind == MenuKind::separator) options.predefined = Predefined::separator;
  return std::make_shared<MenuNode>(kind, std::move(id), std::move(options));
}

void MenuNode::notify(MenuChange change) {
  // A copy: an observer may subscribe or unsubscribe others while it runs.
  const auto observers = observers_;
  // The copied pointers also keep a watcher alive when its own observer unsubscribes during the
  // call. One added meanwhile first hears the next change.
  for (const auto& watcher : observers) {
    if (watcher->active && watcher->observer) watcher->observer(change);
  }
}

void MenuNode::set_text(std::string text) {
  if (options_.text == text) return;
  options_.text = std::move(text);
  notify(MenuChange::text);
}

void MenuNode::set_enabled(bool enabled) {
  if (options_.enabled == enabled) return;
  options_.enabled = enabled;
  notify(MenuChange::enabled);
}

void MenuNode::set_checked(bool checked) {
  if (options_.checked == checked) return;
  options_.checked = checked;
  notify(MenuChange::checked);
}

void MenuNode::set_accelerator(std::optional<Accelerator> accelerator) {
  if (options_.accelerator == accelerator) return;
  options_.accelerator = std::move(accelerator);
  notify(MenuChange::accelerator);
}

void MenuNode::set_icon(std::optional<support::Image> icon) {
  options_.icon = std::move(icon);
  // Images are not compared, so setting an equal icon notifies too.
  notify(MenuChange::icon);
}

bool MenuNode::contains(const MenuNode& node) const {
  if (this == &node) return true;
  return std::ranges::any_of(children_, [&](const Ptr& child) { return child->contains(node); });
}

std::expected<void, std::string> MenuNode::insert(std::size_t position, Ptr child) {
  if (!child) return std::unexpected("no menu item given");
  if (!holds_children()) return std::unexpected("only menus and submenus hold items");
  if (child->kind() == MenuKind::menu) return std::unexpected("a menu cannot be an item");
  // Searches the child's subtree for this node, itself included. A cycle would make contains() and
  // find() recurse without end.
  if (child->contains(*this)) return std::unexpected("a submenu cannot contain itself");
  position = std::min(position, children_.size());
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(position), std::move(child));
  // Recorded before notifying, because observers read it, and with the clamped position: inserting
  // at 9 among 3 children records {3, 0, 1}.
  last_children_change_ = {position, 0, 1};
  notify(MenuChange::children);
  return {};
}

std::expected<void, std::string> MenuNode::append(Ptr child) {
  return insert(children_.size(), std::move(child));
}

MenuNode::Ptr MenuNode::remove_at(std::size_t position) {
  if (position >= children_.size()) return nullptr;
  // Taken out before the erase, so the node outlives its place in the list and can be returned.
  Ptr removed = std::move(children_[position]);
  children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(position));
  last_children_change_ = {position, 1, 0};
  notify(MenuChange::children);
  return removed;
}

bool MenuNode::remove(const MenuNode& child) {
  auto found =
      std::ranges::find_if(children_, [&](const Ptr& each) { return each.get() == &child; });
  if (found == children_.end()) return false;
  return remove_at(static_cast<std::size_t>(found - children_.begin())) != nullptr;
}

MenuNode::Ptr MenuNode::find(std::string_view id) {
  if (id_ == id) return shared_from_this();
  for (const Ptr& child : children_) {
    if (Ptr found = child->find(id)) return found;
  }
  return nullptr;
}

MenuNode::Subscription MenuNode::observe(Observer observer) {
  auto watcher = std::make_shared<Watcher>(Watcher{std::move(observer), true});
  observers_.push_back(watcher);
  return Subscription(weak_from_this(), std::move(watcher));
}

void MenuNode::unobserve(const std::shared_ptr<Watcher>& watcher) {
  std::erase(observers_, watcher);
}

MenuNode::Subscription& MenuNode::Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    // Ends the subscription held so far; overwriting the members alone would leave its watcher
    // active in the old node.
    reset();
    node_ = std::move(other.node_);
    observer_ = std::move(other.observer_);
  }
  return *this;
}

void MenuNode::Subscription::reset() {
  if (!observer_) return;
  observer_->active = false;  // a notification already under way skips it
  if (auto node = node_.lock()) node->unobserve(observer_);
  observer_.reset();
  node_.reset();
}

std::string make_menu_id() {
  static std::atomic<std::uint64_t> next{1};
  return "__weft_menu_" + std::to_string(next.fetch_add(1));
}

}  // namespace tolvi::platform
