/*
 * Serves the menu commands of pages: it builds menu nodes from decoded options, changes and reads
 * existing ones, and installs them as menu bars or popups. Calls enter through run and wait their
 * turn in calls_, which has prepare decode image-carrying arguments and the loader make the images
 * before the command's method runs. Nodes are found by rid in the calling page's table and checked
 * against the named kind. New nodes are built first, checked next, and only then recorded in
 * parents_, which measures nesting, and handlers_, which routes activations. When a page goes, its
 * handlers are dropped and the menu bars it installed are replaced.
 */
#include "commands/menu_commands.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <unordered_map>
#include <vector>

#include "bridge/args.hpp"
#include "bridge/channels.hpp"
#include "bridge/host.hpp"
#include "commands/command_table.hpp"
#include "commands/image_commands.hpp"
#include "commands/menu_args.hpp"
#include "commands/window_commands.hpp"

namespace tolvi::commands {
namespace {

using bridge::InvokeReply;
using bridge::InvokeRequest;
using bridge::Json;
using bridge::ResourceId;
using platform::MenuKind;
using platform::MenuNode;
using Node = MenuNode::Ptr;

// ---- kinds

bool kind_matches(ItemKind kind, MenuKind node) {
  switch (kind) {
    case ItemKind::menu:
      return node == MenuKind::menu;
    case ItemKind::submenu:
      return node == MenuKind::submenu;
    case ItemKind::menu_item:
      return node == MenuKind::normal;
    case ItemKind::check:
      return node == MenuKind::check;
    case ItemKind::icon:
      return node == MenuKind::icon;
    case ItemKind::predefined:
      // A separator is a node kind of its own, but pages know it as a Predefined item, so both
      // node kinds answer to that name.
      return node == MenuKind::predefined || node == MenuKind::separator;
  }
  return false;
}

// Gives the kind a page must name to reach the node again, so it has to agree with kind_matches: a
// separator is reported as Predefined here and accepted as Predefined there.
ItemKind kind_of(const MenuNode& node) {
  switch (node.kind()) {
    case MenuKind::menu:
      return ItemKind::menu;
    case MenuKind::submenu:
      return ItemKind::submenu;
    case MenuKind::normal:
      return ItemKind::menu_item;
    case MenuKind::check:
      return ItemKind::check;
    case MenuKind::icon:
      return ItemKind::icon;
    case MenuKind::predefined:
    case MenuKind::separator:
      return ItemKind::predefined;
  }
  return ItemKind::menu_item;
}

// "a Menu", "an Icon".
std::string with_article(ItemKind kind) {
  return (kind == ItemKind::icon ? "an " : "a ") + std::string(kind_name(kind));
}

bool holds_items(ItemKind kind) { return kind == ItemKind::menu || kind == ItemKind::submenu; }

// Submenu levels below and including `node`'s own list of items: 0 for an item, 1 for a menu
// of plain items.
int height(const MenuNode& node) {
  if (!node.holds_children()) return 0;
  int deepest = 0;
  // A menu with a plain item and a submenu of plain items gives 1 + max(0, 1) = 2. An empty menu
  // still counts its own list and gives 1.
  for (const Node& child : node.children()) deepest = std::max(deepest, height(*child));
  return 1 + deepest;
}

// Compares nodes by address, not by id, since ids may repeat. put relies on it to keep cycles out;
// height and the other walks down the children would not end on one.
bool subtree_contains(const MenuNode& root, const MenuNode& node) {
  if (&root == &node) return true;
  return std::ranges::any_of(root.children(),
                             [&](const Node& child) { return subtree_contains(*child, node); });
}

// The same words as the parser's refusal, so the page gets one text whichever side finds the limit
// passed.
std::string too_deep() {
  return "menu nested deeper than " + std::to_string(max_menu_depth) + " levels";
}
std::string too_many() {
  return "more than " + std::to_string(max_menu_items) + " items in one menu";
}

// ---- where each node sits

// The menus each node has been put into by this group, so that nesting is measured from the
// top of every menu a node sits in, not only from the node down.
class Parents {
 public:
  // A node may have several parents, so links are appended and earlier ones kept. Recording the
  // same link again does not alter depth, which takes a maximum.
  void add(const Node& parent, const Node& child) {
    Links& links = links_for(child);
    links.parents.push_back(parent);
  }

  void remove(const MenuNode& parent, const Node& child) {
    // Takes out one link, and does nothing for a node or parent that was not recorded. An expired
    // link locks to null and so cannot match `parent`.
    auto found = links_.find(child.get());
    if (found == links_.end()) return;
    auto& parents = found->second.parents;
    auto link = std::ranges::find_if(
        parents, [&](const std::weak_ptr<MenuNode>& each) { return each.lock().get() == &parent; });
    if (link != parents.end()) parents.erase(link);
  }

  // Every parent link inside a tree made elsewhere (the default menu).
  void add_tree(const Node& root) {
    // Records the links below `root` but none to `root` itself; where `root` is put into a menu,
    // the caller adds that link.
    for (const Node& child : root->children()) {
      add(root, child);
      add_tree(child);
    }
  }

  // Lists of items from the top of the deepest menu `node` sits in down to `node`'s own: 1
  // when it sits in none.
  int depth(const Node& node) {
    // The results are remembered for this one question only, because any later change to a menu
    // could make them wrong.
    std::unordered_map<const MenuNode*, int> known;
    return depth(node, known);
  }

 private:
  // Both directions are weak, so that recording where a node sits does not keep it or its parents
  // alive.
  struct Links {
    std::weak_ptr<MenuNode> child;  // tells a node from a later one at the same address
    std::vector<std::weak_ptr<MenuNode>> parents;
  };

  // Returns the record for `child`, fresh if needed. The sweep waits until the map has doubled
  // plus 64 since the last one: the first comes at 64 entries, and after one that leaves 100 the
  // next comes at 264. This spreads its cost over many additions.
  Links& links_for(const Node& child) {
    // Nodes come and go with the pages' menus: forget the ones that are gone now and then.
    if (links_.size() >= 2 * pruned_size_ + 64) {
      std::erase_if(links_, [](const auto& entry) { return entry.second.child.expired(); });
      pruned_size_ = links_.size();
    }
    Links& links = links_[child.get()];
    // The map is keyed by address, and a freed node's address can be used again. If the record
    // belongs to another node, or was just created, it is reset, or the new node would inherit a
    // dead one's parents.
    if (links.child.lock() != child) links = Links{child, {}};
    return links;
  }

  // Walks upwards through the recorded parents. `known` lets a menu reached by several paths be
  // measured once. The walk ends because put refuses to place a menu inside itself.
  int depth(const Node& node, std::unordered_map<const MenuNode*, int>& known) {
    if (auto found = known.find(node.get()); found != known.end()) return found->second;
    // The node's own list counts as 1. For a submenu S in a menu M, M gives 1 and S gives 1 + 1 =
    // 2.
    int deepest = 1;
    auto links = links_.find(node.get());
    // The same guard against a reused address as in links_for; a stale record is treated as no
    // record.
    if (links != links_.end() && links->second.child.lock() == node) {
      for (const auto& weak : links->second.parents) {
        // A link stays when the parent lets go of the node some other way; only real parents
        // count.
        Node parent = weak.lock();
        if (!parent || std::ranges::find(parent->children(), node) == parent->children().end()) {
          continue;
        }
        deepest = std::max(deepest, 1 + depth(parent, known));
      }
    }
    known[node.get()] = deepest;
    return deepest;
  }

  // The keys serve for lookup and are not dereferenced, as the node behind one may already be
  // freed.
  std::unordered_map<const MenuNode*, Links> links_;
  std::size_t pruned_size_ = 0;
};

// ---- handlers

// The handler channels of nodes. An activation goes to the handler of the activated item or
// else of the nearest node above it.
class Handlers {
 public:
  // Removing the old entry first keeps one handler per node: setting another replaces it rather
  // than adding to it.
  void set(const Node& node, std::shared_ptr<bridge::Channel> channel) {
    std::erase_if(entries_, [&](const Entry& e) { return e.node.lock() == node; });
    entries_.push_back(Entry{node, std::move(channel)});
  }

  void deliver(std::string_view id) {
    // Besides tidying up, this makes sure that the lock in the loop below gives a node, which is
    // dereferenced without a test.
    std::erase_if(entries_, [](const Entry& e) { return e.node.expired(); });
    // Each handler's distance to the nearest item with the id below (or at) its node; the
    // nearest handlers get the id. Ids are the page's to keep unique; when two menus share one
    // both hear of it.
    std::vector<std::pair<int, bridge::Channel*>> reached;
    int nearest = std::numeric_limits<int>::max();
    for (const Entry& entry : entries_) {
      const Node node = entry.node.lock();
      // Say a menu and its submenu both have handlers and an item directly in the submenu is
      // activated. The submenu's distance is 1 and the menu's is 2, so only the submenu's channel
      // is sent the id. A handler on the item itself has distance 0 and would win over both.
      const int distance = distance_to(*node, id, 0);
      if (distance < 0) continue;
      nearest = std::min(nearest, distance);
      reached.emplace_back(distance, entry.channel.get());
    }
    std::vector<bridge::Channel*> sent;
    for (const auto& [distance, channel] : reached) {
      // Runs after all distances are known, because an entry visited later can be nearer than
      // those before it. Every channel at the smallest distance is sent the id, but the same
      // channel not twice.
      if (distance != nearest || std::ranges::find(sent, channel) != sent.end()) continue;
      channel->send(Json(id));
      sent.push_back(channel);
    }
  }

  // Goes by the label of the page that owns the channel, not by where the node is shown, so nodes
  // that live on elsewhere lose this page's handlers too.
  void forget_page(std::string_view webview_label) {
    std::erase_if(entries_, [&](const Entry& e) {
      return e.node.expired() || e.channel->page().webview_label == webview_label;
    });
  }

 private:
  // The entry owns the channel but not the node: a handler must not keep a menu alive after
  // everything else has let go of it.
  struct Entry {
    std::weak_ptr<MenuNode> node;
    std::shared_ptr<bridge::Channel> channel;
  };

  // Levels from `node` down to the nearest node with `id`, -1 when there is none.
  static int distance_to(const MenuNode& node, std::string_view id, int level) {
    // A match ends the search on this branch, since anything below it would be further away. Among
    // the children the smallest distance wins, and -1 is kept apart from real distances by the
    // test for `nearest < 0`.
    if (node.id() == id) return level;
    int nearest = -1;
    for (const Node& child : node.children()) {
      const int found = distance_to(*child, id, level + 1);
      if (found >= 0 && (nearest < 0 || found < nearest)) nearest = found;
    }
    return nearest;
  }

  std::vector<Entry> entries_;
};

// ---- the group

class MenuCommands final : public bridge::CommandGroup {
 public:
  // calls_ gets two functions: prepare, which needs no object, and a lambda that finds the method
  // by name and calls it on this object. The lambda holds `this`, so the object must stay at its
  // address while calls are pending.
  MenuCommands(bridge::Host& host, MenuShell shell)
      : host_(host),
        shell_(std::move(shell)),
        calls_(host, max_icon_side, &MenuCommands::prepare,
               [this](std::string_view command, const InvokeRequest& request,
                      const bridge::Args& args, Prepared& prepared) {
                 const Method* method = find(command);
                 if (method == nullptr) return command_not_found(command);
                 return (this->*(*method))(Call{request, args, &prepared});
               }) {}

  std::string_view name() const override { return "menu"; }
  bool has(std::string_view command) const override { return find(command) != nullptr; }
  void run(std::string_view command, InvokeRequest request, bridge::Responder respond) override;
  void forget_page(std::string_view webview_label) override {
    handlers_.forget_page(webview_label);
    restore_menus(webview_label);
  }
  void on_menu_event(std::string_view id) override { handlers_.deliver(id); }

 private:
  // The arguments that may carry images, decoded ahead of the command so that their images
  // are made on the image loader's worker; absent for the commands that take none.
  struct Prepared {
    // Three layers with separate meanings: the outer optional says whether prepare decoded the
    // argument, the expected holds its refusal, and the inner optional says whether the page gave
    // it. `items` lacks the inner layer because that argument is required.
    std::optional<std::expected<std::optional<OptionsArg>, std::string>> options;  // new
    std::optional<std::expected<ItemsArg, std::string>> items;  // append, prepend, insert
    std::optional<std::expected<std::optional<ImageArg>, std::string>> icon;  // set_icon
  };
  // Lives for one command. It refers to the queued request and arguments without owning them, so
  // nothing may keep a Call after the method returns. `prepared` is mutable because the methods
  // move their arguments out of it.
  struct Call {
    const InvokeRequest& request;
    const bridge::Args& args;
    Prepared* prepared = nullptr;
  };
  using Method = InvokeReply (MenuCommands::*)(const Call&);
  // A node made from options, with the handlers to register once the command succeeds.
  struct Built {
    Node node;
    std::vector<std::pair<Node, bridge::ChannelRef>> handlers;
  };
  static const Method* find(std::string_view command) { return commands.find(command); }
  static const SortedCommands<Method, 22> commands;

  // ---- lookups

  std::expected<bridge::Resources*, std::string> table(const Call& call, ResourceId rid) {
    // `rid` serves only for the refusal text. Callers without a rid pass 0 and answer with a text
    // of their own.
    bridge::Resources* resources = host_.resources(call.request.webview_label);
    if (!resources) return std::unexpected(bridge::invalid_resource_message(rid));
    return resources;
  }

  std::expected<Node, std::string> lookup(const Call& call, ResourceId rid, ItemKind kind) {
    return find_menu_item(host_, call.request.webview_label, ItemRef{rid, kind});
  }

  // The `rid` and `kind` arguments.
  std::expected<std::pair<Node, ItemKind>, std::string> item(const Call& call) {
    // The order fixes which refusal a page sees: a bad rid first, then a bad kind, then a failed
    // lookup.
    auto rid = call.args.required<ResourceId>("rid");
    if (!rid) return std::unexpected(std::move(rid.error()));
    auto kind = call.args.required<ItemKindArg>("kind");
    if (!kind) return std::unexpected(std::move(kind.error()));
    auto node = lookup(call, *rid, kind->kind);
    if (!node) return std::unexpected(std::move(node.error()));
    return std::pair{std::move(*node), kind->kind};
  }

  // `rid` alone, of one kind.
  std::expected<Node, std::string> item_of(const Call& call, ItemKind kind) {
    auto rid = call.args.required<ResourceId>("rid");
    if (!rid) return std::unexpected(std::move(rid.error()));
    return lookup(call, *rid, kind);
  }

  // The `rid` and `kind` of a menu or submenu.
  std::expected<Node, std::string> container(const Call& call) {
    auto found = item(call);
    if (!found) return std::unexpected(std::move(found.error()));
    // The kind the page named is enough here, because the lookup has already checked it against
    // the node.
    if (!holds_items(found->second)) {
      return std::unexpected(with_article(found->second) + " holds no items");
    }
    return std::move(found->first);
  }

  // The id under which the page's table holds `node`, added when it holds it under none.
  ResourceId rid_of(const Call& call, const Node& node) {
    // The table is used without a test, so call this only after a lookup in the same call has
    // found something in it. The node may gain a rid here, which makes even reading commands such
    // as items add to the page's table.
    return host_.resources(call.request.webview_label)->id_for(node);
  }

  // The first and last members together are the `[rid, kind]` reference that ItemRef decodes, so a
  // page can send the item back in a later call.
  Json triple(const Call& call, const Node& node) {
    return Json::array({rid_of(call, node), node->id(), kind_name(kind_of(*node))});
  }
  Json pair(const Call& call, const Node& node) {
    return Json::array({rid_of(call, node), node->id()});
  }

  std::expected<platform::Window*, std::string> window(const Call& call) {
    auto label = call.args.optional<std::string>("window");
    if (!label) return std::unexpected(std::move(label.error()));
    // An absent, null or empty label stands for the window the call came from.
    const std::string& target = *label && !(*label)->empty() ? **label : call.request.window_label;
    if (auto* found = host_.find_window(target)) return found;
    return std::unexpected(std::string("window not found"));
  }

  // ---- building

  std::expected<Built, std::string> build(const Call& call, ItemKind kind,
                                          const ItemOptions& options) {
    // Makes the node and, through resolve, everything below it. It leaves parents_ and handlers_
    // alone and returns the handlers as a list, so a build that fails halfway leaves no records
    // behind; adopt makes them later.
    platform::MenuItemOptions made;
    MenuKind node_kind = MenuKind::normal;
    switch (kind) {
      case ItemKind::menu:
        node_kind = MenuKind::menu;
        break;
      case ItemKind::submenu:
        node_kind = MenuKind::submenu;
        break;
      case ItemKind::menu_item:
        node_kind = MenuKind::normal;
        break;
      case ItemKind::check:
        node_kind = MenuKind::check;
        break;
      case ItemKind::icon:
        node_kind = MenuKind::icon;
        break;
      case ItemKind::predefined: {
        // Nested objects without `item` are not inferred as Predefined, so this meets a `new` call
        // that names the kind but leaves the member out.
        if (!options.item) return std::unexpected(std::string("missing field `item`"));
        const platform::Predefined predefined = options.item->kind;
        node_kind = predefined == platform::Predefined::separator ? MenuKind::separator
                                                                  : MenuKind::predefined;
        made.predefined = predefined;
        made.about = options.item->about;
        // The standard text and accelerator are set before the given ones are applied below, so
        // that the page's own values replace them. The order must stay.
        if (!options.text) made.text = shell_.standard_text(predefined);
        made.accelerator = shell_.standard_accelerator(predefined);
        break;
      }
    }
    if (options.text) made.text = *options.text;
    made.enabled = options.enabled.value_or(true);
    made.checked = options.checked.value_or(false);
    if (options.accelerator) made.accelerator = options.accelerator;
    // An icon given for another kind is ignored without a refusal. For calls that went through the
    // loader, the argument already holds the finished image or its refusal.
    if (options.icon && kind == ItemKind::icon) {
      auto image = load_image(host_, call.request.webview_label, *options.icon);
      if (!image) return std::unexpected(std::move(image.error()));
      made.icon = std::move(*image);
    }

    Built built;
    built.node =
        MenuNode::make(node_kind, options.id.value_or(platform::make_menu_id()), std::move(made));
    if (options.handler) built.handlers.emplace_back(built.node, *options.handler);
    // Items given for a node that holds no children are left out, also without a refusal.
    if (options.items && built.node->holds_children()) {
      auto children = resolve(call, *options.items);
      if (!children) return std::unexpected(std::move(children.error()));
      for (Built& child : *children) {
        if (auto added = built.node->append(child.node); !added) {
          return std::unexpected(std::move(added.error()));
        }
        // Passes the children's handlers upwards, so that the Built at the top lists those of the
        // whole new tree and adopt need not search for them.
        built.handlers.insert(built.handlers.end(), child.handlers.begin(), child.handlers.end());
      }
    }
    return built;
  }

  // The nodes `items` names: existing ones by reference, new ones built.
  std::expected<std::vector<Built>, std::string> resolve(const Call& call,
                                                         const std::vector<ItemArg>& items) {
    // Keeps the order of `items`, which put and build rely on when they insert. The first refusal
    // ends it, and the nodes built so far are dropped with `out`.
    std::vector<Built> out;
    for (const ItemArg& arg : items) {
      if (const auto* ref = std::get_if<ItemRef>(&arg.value)) {
        auto node = lookup(call, ref->rid, ref->kind);
        if (!node) return std::unexpected(std::move(node.error()));
        // An existing node brings no handlers: those it has are already registered and stay as
        // they are.
        out.push_back(Built{std::move(*node), {}});
        continue;
      }
      const ItemOptions& options = *std::get<std::shared_ptr<ItemOptions>>(arg.value);
      // A nested object names no kind, so it is inferred from its members. build calls resolve
      // again for its items; the parser's depth limit has already bounded this recursion.
      auto built = build(call, options.inferred_kind(), options);
      if (!built) return std::unexpected(std::move(built.error()));
      out.push_back(std::move(*built));
    }
    return out;
  }

  // Records where the built nodes sit and starts their handlers.
  void adopt(const Call& call, const Built& built) {
    // Call this once nothing can refuse the node any more. The link to the menu that receives the
    // node is not made here; put adds it.
    parents_.add_tree(built.node);
    for (const auto& [node, ref] : built.handlers) {
      // The channel is tied to the page that made the call and to the origin it had then. A node
      // that already had a handler gets this one instead.
      handlers_.set(node,
                    std::make_shared<bridge::Channel>(host_, call.request.webview_label, ref.id,
                                                      call.request.page_url.origin()));
    }
  }

  // ---- commands

  InvokeReply new_item(const Call& call) {
    auto kind = call.args.required<ItemKindArg>("kind");
    if (!kind) return bridge::err(std::move(kind.error()));
    // Takes what prepare decoded, with its images made; decoding again would give the images in
    // their raw form. The value is moved out, which is fine as each call runs once.
    auto options = call.prepared && call.prepared->options
                       ? std::move(*call.prepared->options)
                       : call.args.optional<OptionsArg>("options");
    if (!options) return bridge::err(std::move(options.error()));
    if (*options && (*options)->limit_refusal) return bridge::err(*(*options)->limit_refusal);
    auto handler = call.args.optional<bridge::ChannelRef>("handler");
    if (!handler) return bridge::err(std::move(handler.error()));
    ItemOptions given = *options ? std::move((*options)->options) : ItemOptions{};
    // A handler given as an argument of its own wins over the one inside `options`.
    if (*handler) given.handler = **handler;
    auto resources = table(call, 0);
    if (!resources) return bridge::err("webview not found");
    auto built = build(call, kind->kind, given);
    if (!built) return bridge::err(std::move(built.error()));
    // The parser limits the levels written in the options, but not those that come with referenced
    // submenus. A new menu holding a reference to a submenu of height 16 has height 17 and is
    // refused here.
    if (height(*built->node) > max_menu_depth) return bridge::err(too_deep());
    adopt(call, *built);
    // The page's table now holds the node, so it outlives this call even though no menu contains
    // it yet.
    const ResourceId rid = (*resources)->add(built->node);
    return bridge::ok(Json::array({rid, built->node->id()}));
  }

  // Puts `items` into the menu at `position` (its end when past it).
  InvokeReply put(const Call& call, std::optional<std::size_t> position) {
    auto target = container(call);
    if (!target) return bridge::err(std::move(target.error()));
    auto items = call.prepared && call.prepared->items ? std::move(*call.prepared->items)
                                                       : call.args.required<ItemsArg>("items");
    if (!items) return bridge::err(std::move(items.error()));
    if (items->limit_refusal) return bridge::err(*items->limit_refusal);
    const Node& menu = *target;
    // Counts the menu's own list and the items at the top of the request: 9999 children take one
    // more, while two more would make 10001 and are refused. It comes before resolve, so nothing
    // is built for a request that cannot fit.
    if (menu->children().size() + items->items.size() > max_menu_items) {
      return bridge::err(too_many());
    }
    auto children = resolve(call, items->items);
    if (!children) return bridge::err(std::move(children.error()));
    // Everything is checked before the menu changes.
    const int depth = parents_.depth(menu);
    for (const Built& child : *children) {
      // Applies to references, such as [rid, "Menu"], as well as to new items; a submenu is the
      // kind that can stand inside another menu.
      if (child.node->kind() == MenuKind::menu) return bridge::err("a menu cannot be an item");
      // Covers the menu itself and any submenu that holds it further down. Either would close a
      // circle.
      if (subtree_contains(*child.node, *menu)) {
        return bridge::err("a submenu cannot contain itself");
      }
      // Adds the lists above and including this menu to those the child brings. In a menu at depth
      // 3, a submenu of height 13 just fits with 16, and one of height 14 is refused. A plain item
      // has height 0.
      if (depth + height(*child.node) > max_menu_depth) return bridge::err(too_deep());
    }
    // In a menu of three items, position 10 becomes 3, the end. The position then grows with each
    // insertion so that the items keep their order: A and B at 0 land at 0 and 1, where a fixed
    // position would reverse them.
    std::size_t at = std::min(position.value_or(menu->children().size()), menu->children().size());
    for (const Built& child : *children) {
      if (auto added = menu->insert(at++, child.node); !added) {
        return bridge::err(std::move(added.error()));
      }
      // Adds the link from the menu to the item; adopt adds those below the item and its handlers.
      parents_.add(menu, child.node);
      adopt(call, child);
    }
    return bridge::ok(nullptr);
  }

  InvokeReply append(const Call& call) { return put(call, std::nullopt); }
  InvokeReply prepend(const Call& call) { return put(call, 0); }
  InvokeReply insert(const Call& call) {
    auto position = call.args.required<std::uint32_t>("position");
    if (!position) return bridge::err(std::move(position.error()));
    return put(call, *position);
  }

  InvokeReply remove(const Call& call) {
    auto target = container(call);
    if (!target) return bridge::err(std::move(target.error()));
    auto ref = call.args.required<ItemRef>("item");
    if (!ref) return bridge::err(std::move(ref.error()));
    auto child = lookup(call, ref->rid, ref->kind);
    if (!child) return bridge::err(std::move(child.error()));
    // The link goes only if the menu did hold the item. If it did not, the answer is still null
    // and not a refusal.
    if ((*target)->remove(**child)) parents_.remove(**target, *child);
    return bridge::ok(nullptr);
  }

  InvokeReply remove_at(const Call& call) {
    auto target = container(call);
    if (!target) return bridge::err(std::move(target.error()));
    auto position = call.args.required<std::uint32_t>("position");
    if (!position) return bridge::err(std::move(position.error()));
    // Holding the node here keeps it alive after the menu has let go of it, until triple puts it
    // into the page's table if it was not there.
    Node removed = (*target)->remove_at(*position);
    if (!removed) return bridge::ok(nullptr);
    parents_.remove(**target, removed);
    return bridge::ok(triple(call, removed));
  }

  InvokeReply items(const Call& call) {
    auto target = container(call);
    if (!target) return bridge::err(std::move(target.error()));
    Json list = Json::array();
    // Each child gets a rid in the page's table if it had none, so the page can address items it
    // did not make, such as those of the default menu.
    for (const Node& child : (*target)->children()) list.push_back(triple(call, child));
    return bridge::ok(list);
  }

  InvokeReply get(const Call& call) {
    auto target = container(call);
    if (!target) return bridge::err(std::move(target.error()));
    auto id = call.args.required<std::string>("id");
    if (!id) return bridge::err(std::move(id.error()));
    Node found = (*target)->find(*id);
    return bridge::ok(found ? triple(call, found) : Json(nullptr));
  }

  InvokeReply popup(const Call& call) {
    auto target = container(call);
    if (!target) return bridge::err(std::move(target.error()));
    // Taken as raw JSON because decoding it needs the window's scale factor, which is not known
    // until the window is found.
    auto at = call.args.optional<Json>("at");
    if (!at) return bridge::err(std::move(at.error()));
    auto shown_in = window(call);
    if (!shown_in) return bridge::err(std::move(shown_in.error()));
    std::optional<platform::PhysicalPosition> position;
    if (*at) {
      auto point = popup_position(**at, (*shown_in)->scale_factor());
      if (!point) {
        // popup_position knows nothing of the command it serves, so the argument and command names
        // are put in front of its text here.
        return bridge::err("invalid args `at` for command `popup`: " + point.error());
      }
      position = *point;
    }
    (*shown_in)->popup_menu(*target, position);
    return bridge::ok(nullptr);
  }

  // {"Logical": {x, y}} (scaled by the window's factor) or {"Physical": {x, y}}.
  static std::expected<platform::PhysicalPosition, std::string> popup_position(const Json& at,
                                                                               double scale) {
    // Exactly one member is allowed, and its key tells how the numbers inside are to be read.
    if (!at.is_object() || at.size() != 1) {
      return std::unexpected(bridge::invalid_type(at, "enum Position"));
    }
    const auto entry = at.begin();
    const bool logical = entry.key() == "Logical";
    if (!logical && entry.key() != "Physical") {
      return std::unexpected("unknown variant `" + bridge::quoted_prefix(entry.key()) +
                             "`, expected `Physical` or `Logical`");
    }
    const Json& point = entry.value();
    if (!point.is_object()) return std::unexpected(bridge::invalid_type(point, "struct Position"));
    double xy[2] = {0, 0};
    const std::array<std::string_view, 2> names{"x", "y"};
    for (int i = 0; i < 2; ++i) {
      const auto member = point.find(names[i]);
      if (member == point.end()) {
        return std::unexpected("missing field `" + std::string(names[i]) + "`");
      }
      auto value = bridge::ArgDecoder<double>::decode(*member);
      if (!value) return std::unexpected(std::move(value.error()));
      // With a scale of 1.5, a logical x of 10.5 becomes 15.75 and is rounded to 16 below; a
      // physical 10.5 is not scaled and rounds to 11. Scaling before rounding keeps the fraction's
      // effect.
      xy[i] = logical ? *value * scale : *value;
    }
    return platform::PhysicalPosition{static_cast<std::int32_t>(std::lround(xy[0])),
                                      static_cast<std::int32_t>(std::lround(xy[1]))};
  }

  InvokeReply create_default(const Call& call) {
    auto resources = table(call, 0);
    if (!resources) return bridge::err("webview not found");
    Node menu = host_.make_default_menu();
    // The host made this tree without build, so its links are recorded here; without them, depth
    // would take each of its submenus for a top menu.
    parents_.add_tree(menu);
    return bridge::ok(Json::array({(*resources)->add(menu), menu->id()}));
  }

  InvokeReply set_as_app_menu(const Call& call) {
    auto menu = item_of(call, ItemKind::menu);
    if (!menu) return bridge::err(std::move(menu.error()));
    // The replaced menu is held in `previous` and handed to the page with a rid, so the page can
    // install it again later.
    Node previous = host_.set_app_menu(*menu);
    installed(std::nullopt, *menu, call.request.webview_label);
    return bridge::ok(previous ? pair(call, previous) : Json(nullptr));
  }

  InvokeReply set_as_window_menu(const Call& call) {
    auto menu = item_of(call, ItemKind::menu);
    if (!menu) return bridge::err(std::move(menu.error()));
    auto target = window(call);
    if (!target) return bridge::err(std::move(target.error()));
    // Read before the new menu is set, as afterwards the window would return the new one.
    Node previous = (*target)->menu();
    (*target)->set_menu(*menu);
    installed((*target)->label(), *menu, call.request.webview_label);
    return bridge::ok(previous ? pair(call, previous) : Json(nullptr));
  }

  // ---- menus installed by a page

  // Records that the page in `webview_label` installed `menu` as the menu bar of `window` (of
  // every window: the application menu, when nullopt).
  void installed(std::optional<std::string> window, const Node& menu,
                 std::string_view webview_label) {
    // Keeps one record per window and one for the application menu, as two nullopt values compare
    // equal. The latest page to install takes over the record, so an earlier page's going no
    // longer affects that menu bar. The comparison must come before `window` is moved from.
    std::erase_if(installs_, [&](const Install& each) { return each.window == window; });
    installs_.push_back(Install{std::move(window), menu, std::string(webview_label)});
  }

  // The document in `webview_label` went: the menu bars it installed, while they are still
  // shown, give way to the default ones. A window shows the application menu again; the
  // application menu becomes a new default menu.
  void restore_menus(std::string_view webview_label) {
    std::vector<Install> gone;
    std::erase_if(installs_, [&](Install& each) {
      if (each.webview_label != webview_label) return false;
      gone.push_back(std::move(each));
      return true;
    });
    for (const Install& install : gone) {
      const Node menu = install.menu.lock();
      // A freed menu locks to null, which would compare equal to the null menu of a window that
      // has none of its own; the test keeps the two apart.
      if (!menu) continue;
      if (!install.window) {
        // Acts only while the page's menu is still the one in place, so a menu set since then by
        // other means is left alone.
        if (host_.app_menu() == menu) host_.set_app_menu(host_.make_default_menu());
      } else if (platform::Window* window = host_.find_window(*install.window)) {
        if (window->menu() == menu) window->set_menu(nullptr);
      }
    }
  }

  // The Window and Help roles of a submenu mean something only to macOS's application menu;
  // they are kept and change nothing here.
  InvokeReply set_as_windows_menu(const Call& call) {
    auto submenu = item_of(call, ItemKind::submenu);
    if (!submenu) return bridge::err(std::move(submenu.error()));
    // Held weakly, so the role does not keep the submenu alive once the page and its menus have
    // dropped it.
    windows_menu_ = *submenu;
    return bridge::ok(nullptr);
  }
  InvokeReply set_as_help_menu(const Call& call) {
    auto submenu = item_of(call, ItemKind::submenu);
    if (!submenu) return bridge::err(std::move(submenu.error()));
    help_menu_ = *submenu;
    return bridge::ok(nullptr);
  }

  // An item that is not a menu: the one things with a text or an enabled state.
  std::expected<Node, std::string> not_a_menu(const Call& call, std::string_view what) {
    // Submenus pass, since they have a text and an enabled state as well. `what` only completes
    // the refusal, as in "a Menu has no text".
    auto found = item(call);
    if (!found) return std::unexpected(std::move(found.error()));
    if (found->second == ItemKind::menu)
      return std::unexpected("a Menu has no " + std::string(what));
    return std::move(found->first);
  }

  InvokeReply text(const Call& call) {
    auto node = not_a_menu(call, "text");
    if (!node) return bridge::err(std::move(node.error()));
    return bridge::ok((*node)->text());
  }
  InvokeReply set_text(const Call& call) {
    auto node = not_a_menu(call, "text");
    if (!node) return bridge::err(std::move(node.error()));
    auto text = call.args.required<std::string>("text");
    if (!text) return bridge::err(std::move(text.error()));
    // The same limit and words as for texts in option objects, so a longer text cannot come in by
    // a later change.
    if (text->size() > max_menu_text_bytes) return bridge::err(menu_text_too_long());
    (*node)->set_text(std::move(*text));
    return bridge::ok(nullptr);
  }
  InvokeReply is_enabled(const Call& call) {
    auto node = not_a_menu(call, "enabled state");
    if (!node) return bridge::err(std::move(node.error()));
    return bridge::ok((*node)->enabled());
  }
  InvokeReply set_enabled(const Call& call) {
    auto node = not_a_menu(call, "enabled state");
    if (!node) return bridge::err(std::move(node.error()));
    auto enabled = call.args.required<bool>("enabled");
    if (!enabled) return bridge::err(std::move(enabled.error()));
    (*node)->set_enabled(*enabled);
    return bridge::ok(nullptr);
  }
  InvokeReply is_checked(const Call& call) {
    // Takes no `kind` argument: the rid must be that of a check item, or the lookup refuses it.
    auto node = item_of(call, ItemKind::check);
    if (!node) return bridge::err(std::move(node.error()));
    return bridge::ok((*node)->checked());
  }
  InvokeReply set_checked(const Call& call) {
    auto node = item_of(call, ItemKind::check);
    if (!node) return bridge::err(std::move(node.error()));
    auto checked = call.args.required<bool>("checked");
    if (!checked) return bridge::err(std::move(checked.error()));
    (*node)->set_checked(*checked);
    return bridge::ok(nullptr);
  }
  InvokeReply set_accelerator(const Call& call) {
    auto found = item(call);
    if (!found) return bridge::err(std::move(found.error()));
    if (holds_items(found->second)) {
      return bridge::err(with_article(found->second) + " has no accelerator");
    }
    auto accelerator = call.args.optional<AcceleratorArg>("accelerator");
    if (!accelerator) return bridge::err(std::move(accelerator.error()));
    // An absent or null argument clears the accelerator, including the standard one a predefined
    // item was made with.
    found->first->set_accelerator(*accelerator ? std::optional((*accelerator)->accelerator)
                                               : std::nullopt);
    return bridge::ok(nullptr);
  }
  InvokeReply set_icon(const Call& call) {
    auto node = item_of(call, ItemKind::icon);
    if (!node) return bridge::err(std::move(node.error()));
    auto icon = call.prepared && call.prepared->icon ? std::move(*call.prepared->icon)
                                                     : call.args.optional<ImageArg>("icon");
    if (!icon) return bridge::err(std::move(icon.error()));
    std::optional<support::Image> image;
    if (*icon) {
      // The image is loaded before the node is touched, so a refusal leaves the old icon in place.
      // Without an `icon` argument, `image` stays empty and set_icon is called with no image.
      auto loaded = load_image(host_, call.request.webview_label, **icon);
      if (!loaded) return bridge::err(std::move(loaded.error()));
      image = std::move(*loaded);
    }
    (*node)->set_icon(std::move(image));
    return bridge::ok(nullptr);
  }

  // ---- calls in order

  // The image arguments of `options` and of the items below it.
  static void collect_images(ItemOptions& options, std::vector<ImageArg*>& out) {
    // Collects pointers into the options, which the loader writes through later. Nothing may move
    // the options or resize their lists until then; `prepared` stays in place because CallsInOrder
    // holds it by shared pointer. Icons of items that are not Icon items are collected too.
    if (options.icon) out.push_back(&*options.icon);
    if (options.items) collect_images(*options.items, out);
  }
  static void collect_images(std::vector<ItemArg>& items, std::vector<ImageArg*>& out) {
    for (ItemArg& item : items) {
      // References are passed over: they name existing nodes and carry no image of their own.
      if (auto* options = std::get_if<std::shared_ptr<ItemOptions>>(&item.value)) {
        collect_images(**options, out);
      }
    }
  }

  // Decodes the arguments of `command` that may carry images; the images they carry.
  static std::vector<ImageArg*> prepare(std::string_view command, const bridge::Args& args,
                                        Prepared& prepared) {
    std::vector<ImageArg*> images;
    // A refusal is kept in `prepared` and not answered here, so the command can give it in its
    // usual order after its own earlier checks. The names must match those in the command table; a
    // command without a branch here decodes its arguments itself, and its images would be loaded
    // on the main thread.
    if (command == "new") {
      prepared.options = args.optional<OptionsArg>("options");
      // The first test is for a refusal, the second for an absent argument. Options refused by a
      // limit are empty and so yield no images.
      if (*prepared.options && **prepared.options) {
        collect_images((**prepared.options)->options, images);
      }
    } else if (command == "append" || command == "prepend" || command == "insert") {
      prepared.items = args.required<ItemsArg>("items");
      if (*prepared.items) collect_images((*prepared.items)->items, images);
    } else if (command == "set_icon") {
      prepared.icon = args.optional<ImageArg>("icon");
      if (*prepared.icon && **prepared.icon) images.push_back(&***prepared.icon);
    }
    return images;
  }

  bridge::Host& host_;
  MenuShell shell_;
  Parents parents_;
  Handlers handlers_;
  struct Install {
    // Kept as a label and looked up again when needed, because the window may have closed in the
    // meantime.
    std::optional<std::string> window;  // nullopt: the application menu
    std::weak_ptr<MenuNode> menu;
    std::string webview_label;
  };
  std::vector<Install> installs_;
  std::weak_ptr<MenuNode> windows_menu_;
  std::weak_ptr<MenuNode> help_menu_;
  CallsInOrder<Prepared> calls_;  // last: its continuations never run once it has gone
};

// Sorted by name: exactly the menu commands the grant allows.
const SortedCommands<MenuCommands::Method, 22> MenuCommands::commands{
    std::array<CommandEntry<MenuCommands::Method>, 22>{{
        {"append", &MenuCommands::append},
        {"create_default", &MenuCommands::create_default},
        {"get", &MenuCommands::get},
        {"insert", &MenuCommands::insert},
        {"is_checked", &MenuCommands::is_checked},
        {"is_enabled", &MenuCommands::is_enabled},
        {"items", &MenuCommands::items},
        {"new", &MenuCommands::new_item},
        {"popup", &MenuCommands::popup},
        {"prepend", &MenuCommands::prepend},
        {"remove", &MenuCommands::remove},
        {"remove_at", &MenuCommands::remove_at},
        {"set_accelerator", &MenuCommands::set_accelerator},
        {"set_as_app_menu", &MenuCommands::set_as_app_menu},
        {"set_as_help_menu_for_nsapp", &MenuCommands::set_as_help_menu},
        {"set_as_window_menu", &MenuCommands::set_as_window_menu},
        {"set_as_windows_menu_for_nsapp", &MenuCommands::set_as_windows_menu},
        {"set_checked", &MenuCommands::set_checked},
        {"set_enabled", &MenuCommands::set_enabled},
        {"set_icon", &MenuCommands::set_icon},
        {"set_text", &MenuCommands::set_text},
        {"text", &MenuCommands::text},
    }}};

void MenuCommands::run(std::string_view command, InvokeRequest request, bridge::Responder respond) {
  // The command runs before push returns when no call is pending and it has no images to make.
  // Otherwise it waits in the queue and `respond` is called later.
  calls_.push(command, std::move(request), std::move(respond));
}

}  // namespace

// Refuses in three steps: the page has no table, the rid does not give a menu node, or the node is
// of another kind. If rid 5 is a check item, [5, "Submenu"] gives "resource id 5 is not a
// Submenu". Callers can therefore rely on the kind they asked for.
std::expected<platform::MenuNode::Ptr, std::string> find_menu_item(bridge::Host& host,
                                                                   std::string_view webview_label,
                                                                   const ItemRef& ref) {
  bridge::Resources* resources = host.resources(webview_label);
  if (!resources) return std::unexpected(bridge::invalid_resource_message(ref.rid));
  auto node = resources->get<MenuNode>(ref.rid);
  if (!node) return std::unexpected(std::move(node.error()));
  if (!kind_matches(ref.kind, (*node)->kind())) {
    return std::unexpected("resource id " + std::to_string(ref.rid) + " is not " +
                           with_article(ref.kind));
  }
  return *node;
}

std::unique_ptr<bridge::CommandGroup> make_menu_commands(bridge::Host& host, MenuShell shell) {
  return std::make_unique<MenuCommands>(host, std::move(shell));
}

}  // namespace tolvi::commands
