/*
 * Lets pages create, look up, change and remove tray icons, and sends clicks on them back over a
 * channel. Calls go through a queue that decodes icon arguments ahead, then runs the handler found
 * in a sorted table. An icon's entry is shared between a map keyed by its string id and the
 * resource tables of the pages that hold a rid for it. Removing an icon empties the entry instead
 * of waiting for those holders, so code that reaches an entry checks its members for null. Native
 * callbacks hold the entry weakly.
 */
#include "commands/tray_commands.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <expected>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "bridge/args.hpp"
#include "bridge/channels.hpp"
#include "bridge/host.hpp"
#include "commands/command_table.hpp"
#include "commands/image_args.hpp"
#include "commands/image_commands.hpp"
#include "commands/menu_commands.hpp"
#include "commands/window_commands.hpp"

namespace tolvi::commands {

// One tray icon of the application. The registry and the resource tables of the pages that
// know it share it; the native icon goes when the icon is removed, even while a page still
// holds its rid.
struct TrayEntry {
  // The key in the group's map as well, and the id that click events carry.
  std::string id;
  std::unique_ptr<platform::TrayIcon> icon;  // null once removed
  // Null when `new` was given no handler, and again after removal; clicks are then dropped without
  // an error.
  std::unique_ptr<bridge::Channel> handler;  // the page's event channel, if it gave one
  // Kept beside the icon's own reference because the context menu callback reads it to decide
  // whether a right click is reported.
  platform::MenuNode::Ptr menu;              // the menu the icon shows; null: none
};

namespace {

using bridge::Json;

// The `options` of `new`. Absent and null members are not given.
struct TrayOptions {
  std::optional<std::string> id;
  std::optional<ImageArg> icon;
  std::optional<ItemRef> menu;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
  std::optional<std::string> temp_dir_path;
  std::optional<bool> icon_as_template;
  std::optional<bool> menu_on_left_click;
  std::optional<bool> show_menu_on_left_click;

  static std::expected<TrayOptions, std::string> from_json(const Json& value);
};

// Reads one optional member into `target`. An absent or null member succeeds and leaves `target`
// empty; a value that does not decode returns the decoder's error and leaves `target` as it was.
template <class T>
std::expected<void, std::string> read_member(const Json& object, std::string_view name,
                                             std::optional<T>& target) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return {};
  auto decoded = bridge::ArgDecoder<T>::decode(*it);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  target = std::move(*decoded);
  return {};
}

// Anything but an object is refused outright. Members with other names are ignored, since only the
// nine listed below are looked up.
std::expected<TrayOptions, std::string> TrayOptions::from_json(const Json& value) {
  if (!value.is_object())
    return std::unexpected(bridge::invalid_type(value, "struct TrayIconOptions"));
  TrayOptions options;
  // The braced list is evaluated in full, left to right, before the loop looks at a result. With
  // several bad members the page therefore gets the error of the first one listed: if both `id`
  // and `title` are wrong, it hears about `id`.
  for (auto read : {
           read_member(value, "id", options.id),
           read_member(value, "icon", options.icon),
           read_member(value, "menu", options.menu),
           read_member(value, "tooltip", options.tooltip),
           read_member(value, "title", options.title),
           read_member(value, "tempDirPath", options.temp_dir_path),
           read_member(value, "iconAsTemplate", options.icon_as_template),
           read_member(value, "menuOnLeftClick", options.menu_on_left_click),
           read_member(value, "showMenuOnLeftClick", options.show_menu_on_left_click),
       }) {
    if (!read) return std::unexpected(std::move(read.error()));
  }
  return options;
}

// A tray host's click as the page receives it. The host reports only the pointer's position;
// the icon's own rectangle is not part of the protocol, so `rect` is that point with no size.
std::string click_event(const std::string& id, int x, int y, std::string_view button) {
  // A click at (10, 20) gives a position of 10, 20 and a rect with that same position and a size
  // of 0 by 0.
  const OrderedJson position = position_json({x, y});
  OrderedJson event;
  event["type"] = "Click";
  event["id"] = id;
  event["position"] = position;
  event["rect"] = OrderedJson{{"position", position}, {"size", size_json({0, 0})}};
  event["button"] = button;
  // A click arrives from the host as one finished action, so there is one event for it and no
  // matching "Down".
  event["buttonState"] = "Up";
  // The replace handler substitutes invalid UTF-8, which an id chosen by a page might contain,
  // where the default handler would throw inside a native callback.
  return event.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

// Shared end of the click callbacks. Locking keeps the entry alive while the event is sent; an
// entry that is gone, or has no channel, ends the click here.
void send_click(const std::weak_ptr<TrayEntry>& weak, int x, int y, std::string_view button) {
  const auto entry = weak.lock();
  if (!entry || !entry->handler) return;
  entry->handler->send_json_text(click_event(entry->id, x, y, button));
}

// Holds the application's icons by id and runs the calls on them. Each handler checks its
// arguments first and changes an icon only once nothing can be refused any more.
class TrayCommands final : public bridge::CommandGroup {
 public:
  TrayCommands(bridge::Host& host, TrayIconFactory create_icon)
      : host_(host),
        create_icon_(std::move(create_icon)),
        calls_(host, max_icon_side, &TrayCommands::prepare,
               [this](std::string_view command, const bridge::InvokeRequest& request,
                      const bridge::Args& args, Prepared& prepared) {
                 // Looked up again here because the queue passes on only the name; a name without
                 // a handler is answered as not found.
                 const Handler* handler = find(command);
                 if (handler == nullptr) return command_not_found(command);
                 // The handlers share one signature with no room for the decoded arguments, so
                 // they travel through this member. It is set just for the duration of the call,
                 // as `prepared` belongs to the queue.
                 prepared_ = &prepared;
                 Reply reply = (this->*(*handler))(request, args);
                 prepared_ = nullptr;
                 return reply;
               }) {}

  // Releasing the map alone would not be enough: a page's resource table may still share an entry
  // and would keep its icon showing.
  ~TrayCommands() override {
    // The icons leave the tray before the host does; their channels end.
    for (auto& [id, entry] : icons_) drop(*entry);
  }

  std::string_view name() const override { return "tray"; }
  bool has(std::string_view command) const override { return find(command) != nullptr; }
  void run(std::string_view command, bridge::InvokeRequest request,
           bridge::Responder respond) override {
    // Only queues the call. The handler runs later, through the function given to `calls_` in the
    // constructor.
    calls_.push(command, std::move(request), std::move(respond));
  }

 private:
  using Reply = bridge::InvokeReply;
  using Handler = Reply (TrayCommands::*)(const bridge::InvokeRequest&, const bridge::Args&);

  static const Handler* find(std::string_view command) { return commands_.find(command); }

  // ---- commands

  Reply create(const bridge::InvokeRequest& request, const bridge::Args& args) {
    // Options decoded ahead are moved out, including a decoding error, which is reported here.
    // Without them the arguments are decoded on the spot.
    auto given = prepared_ && prepared_->options ? std::move(*prepared_->options)
                                                 : args.optional<TrayOptions>("options");
    if (!given) return bridge::err(std::move(given.error()));
    auto handler = args.optional<bridge::ChannelRef>("handler");
    if (!handler) return bridge::err(std::move(handler.error()));
    // A call without options is valid: it makes an icon with a generated id, no image, no menu and
    // empty texts.
    TrayOptions options = given->value_or(TrayOptions{});
    bridge::Resources* table = host_.resources(request.webview_label);
    if (!table) return bridge::err("webview not found");

    // Every step that can answer an error comes before the icon is made and registered, so a
    // refused call leaves no half-made icon behind. It may use up a generated number, though.
    std::string id = options.id ? *options.id : unused_id();
    if (icons_.contains(id)) return bridge::err("a tray icon with id `" + id + "` already exists");
    support::Image image;
    if (options.icon) {
      auto loaded = load_image(host_, request.webview_label, *options.icon);
      if (!loaded) return bridge::err(std::move(loaded.error()));
      image = std::move(*loaded);
    }
    platform::MenuNode::Ptr menu;
    if (options.menu) {
      // The menu is looked up for the calling webview, so the reference has to be one that this
      // page can use.
      auto found = find_menu_item(host_, request.webview_label, *options.menu);
      if (!found) return bridge::err(std::move(found.error()));
      menu = std::move(*found);
    }

    // The entry has to exist before the icon, because the callbacks in the setup refer to it.
    auto entry = std::make_shared<TrayEntry>();
    entry->id = id;
    if (handler->has_value()) {
      // Events go to the webview that created the icon, with the origin of its page at that time.
      // Pages that later get the icon by id do not receive its clicks.
      entry->handler = std::make_unique<bridge::Channel>(host_, request.webview_label,
                                                         (*handler)->id, request.page_url.origin());
    }
    // The entry owns the icon and the icon is handed these callbacks; a shared pointer in them
    // would form a cycle that keeps both alive.
    const std::weak_ptr<TrayEntry> weak = entry;
    // `showMenuOnLeftClick` wins over `menuOnLeftClick` whenever it is given, even as false: false
    // with true gives false. With neither, a left click is not tied to the menu. `menu` is copied
    // here because the entry takes its own reference below.
    platform::TrayIconSetup setup{
        .id = id,
        .title = options.title.value_or(""),
        .tooltip = {.title = options.tooltip.value_or(""), .description = ""},
        .status = platform::TrayStatus::active,
        .icon = std::move(image),
        .item_is_menu = options.show_menu_on_left_click
                            ? *options.show_menu_on_left_click
                            : options.menu_on_left_click.value_or(false),
        .menu = menu,
        .on_activate = [weak](int x, int y) { send_click(weak, x, y, "Left"); },
        .on_secondary_activate = [weak](int x, int y) { send_click(weak, x, y, "Middle"); },
        // A host that shows the exported menu itself does not ask for this; when it does while
        // a menu is exported, the menu is what the user asked for, not a click.
        .on_context_menu =
            [weak](int x, int y) {
              const auto entry = weak.lock();
              if (entry && !entry->menu) send_click(weak, x, y, "Right");
            },
        .on_scroll = {},
    };
    entry->icon = create_icon_(std::move(setup));
    entry->menu = std::move(menu);
    icons_.emplace(id, entry);
    // The rid is valid in the calling page's table, while the id names the icon for all pages;
    // another page turns the id into a rid of its own with `get_by_id`.
    const bridge::ResourceId rid = table->add(entry);
    return bridge::ok(Json::array({rid, id}));
  }

  // An unknown id is answered with null, not an error, so a page can use this to test whether an
  // icon exists.
  Reply get_by_id(const bridge::InvokeRequest& request, const bridge::Args& args) {
    auto id = args.required<std::string>("id");
    if (!id) return bridge::err(std::move(id.error()));
    auto found = icons_.find(*id);
    if (found == icons_.end()) return bridge::ok(nullptr);
    bridge::Resources* table = host_.resources(request.webview_label);
    if (!table) return bridge::err("webview not found");
    return bridge::ok(table->add(found->second));
  }

  Reply remove_by_id(const bridge::InvokeRequest&, const bridge::Args& args) {
    auto id = args.required<std::string>("id");
    if (!id) return bridge::err(std::move(id.error()));
    if (auto found = icons_.find(*id); found != icons_.end()) {
      // Takes a reference before erasing, since the map's may be the last one and the entry must
      // outlive `drop`. An id that is not registered, such as one removed before, also answers
      // null.
      const auto entry = found->second;
      icons_.erase(found);
      drop(*entry);
    }
    return bridge::ok(nullptr);
  }

  Reply set_icon(const bridge::InvokeRequest& request, const bridge::Args& args) {
    auto entry = target(request, args);
    if (!entry) return bridge::err(std::move(entry.error()));
    // The rid has been checked by now, so a bad rid is reported ahead of a bad icon even though
    // the icon was decoded first.
    auto icon = prepared_ && prepared_->icon ? std::move(*prepared_->icon)
                                             : args.optional<ImageArg>("icon");
    if (!icon) return bridge::err(std::move(icon.error()));
    // Stays empty when the icon argument is absent or null, and the empty image then replaces the
    // current one.
    support::Image image;
    if (icon->has_value()) {
      auto loaded = load_image(host_, request.webview_label, **icon);
      if (!loaded) return bridge::err(std::move(loaded.error()));
      image = std::move(*loaded);
    }
    // Null after removal. A page that still holds the rid gets the usual null answer and nothing
    // changes; the other setters do the same.
    if ((*entry)->icon) (*entry)->icon->set_icon(std::move(image));
    return bridge::ok(nullptr);
  }

  // Only the presence and type of `asTemplate` matter, and they are checked before the rid. The
  // rest is `set_icon`, which also picks up the icon decoded ahead, as `prepare` covers both
  // names.
  Reply set_icon_with_as_template(const bridge::InvokeRequest& request, const bridge::Args& args) {
    auto as_template = args.required<bool>("asTemplate");
    if (!as_template) return bridge::err(std::move(as_template.error()));
    return set_icon(request, args);
  }

  Reply set_menu(const bridge::InvokeRequest& request, const bridge::Args& args) {
    auto entry = target(request, args);
    if (!entry) return bridge::err(std::move(entry.error()));
    auto menu_ref = args.optional<ItemRef>("menu");
    if (!menu_ref) return bridge::err(std::move(menu_ref.error()));
    // Stays null when the argument is absent or null, which takes the menu off the icon.
    platform::MenuNode::Ptr menu;
    if (menu_ref->has_value()) {
      auto found = find_menu_item(host_, request.webview_label, **menu_ref);
      if (!found) return bridge::err(std::move(found.error()));
      menu = std::move(*found);
    }
    (*entry)->menu = menu;
    // The entry's copy has to change together with the icon's. If it were left stale, right clicks
    // would be held back for a menu that is gone, or reported beside one that is shown.
    if ((*entry)->icon) (*entry)->icon->set_menu(std::move(menu));
    return bridge::ok(nullptr);
  }

  Reply set_tooltip(const bridge::InvokeRequest& request, const bridge::Args& args) {
    auto entry = target(request, args);
    if (!entry) return bridge::err(std::move(entry.error()));
    auto tooltip = args.optional<std::string>("tooltip");
    if (!tooltip) return bridge::err(std::move(tooltip.error()));
    if ((*entry)->icon)
      (*entry)->icon->set_tooltip({.title = tooltip->value_or(""), .description = ""});
    return bridge::ok(nullptr);
  }

  Reply set_title(const bridge::InvokeRequest& request, const bridge::Args& args) {
    auto entry = target(request, args);
    if (!entry) return bridge::err(std::move(entry.error()));
    auto title = args.optional<std::string>("title");
    if (!title) return bridge::err(std::move(title.error()));
    if ((*entry)->icon) (*entry)->icon->set_title(title->value_or(""));
    return bridge::ok(nullptr);
  }

  Reply set_visible(const bridge::InvokeRequest& request, const bridge::Args& args) {
    auto entry = target(request, args);
    if (!entry) return bridge::err(std::move(entry.error()));
    auto visible = args.required<bool>("visible");
    if (!visible) return bridge::err(std::move(visible.error()));
    // Hiding sets the passive status and keeps the icon, its menu and its channel, so it can be
    // shown again; only removal gives them up.
    if ((*entry)->icon) {
      (*entry)->icon->set_status(*visible ? platform::TrayStatus::active
                                          : platform::TrayStatus::passive);
    }
    return bridge::ok(nullptr);
  }

  Reply set_show_menu_on_left_click(const bridge::InvokeRequest& request,
                                    const bridge::Args& args) {
    auto entry = target(request, args);
    if (!entry) return bridge::err(std::move(entry.error()));
    auto on_left = args.required<bool>("onLeft");
    if (!on_left) return bridge::err(std::move(on_left.error()));
    // Changes the same setting that `new` fills from its two left click options.
    if ((*entry)->icon) (*entry)->icon->set_item_is_menu(*on_left);
    return bridge::ok(nullptr);
  }

  // Icons travel as pixels, so there are no icon files to place.
  Reply set_temp_dir_path(const bridge::InvokeRequest& request, const bridge::Args& args) {
    auto entry = target(request, args);
    if (!entry) return bridge::err(std::move(entry.error()));
    auto path = args.optional<std::string>("path");
    if (!path) return bridge::err(std::move(path.error()));
    return bridge::ok(nullptr);
  }

  // Template images (drawn in the menu bar's own colour) are a notion this tray does not have.
  Reply set_icon_as_template(const bridge::InvokeRequest& request, const bridge::Args& args) {
    auto entry = target(request, args);
    if (!entry) return bridge::err(std::move(entry.error()));
    auto as_template = args.required<bool>("asTemplate");
    if (!as_template) return bridge::err(std::move(as_template.error()));
    return bridge::ok(nullptr);
  }

  // ---- helpers

  // The icon under the `rid` argument in the calling page's table.
  std::expected<std::shared_ptr<TrayEntry>, std::string> target(
      const bridge::InvokeRequest& request, const bridge::Args& args) {
    auto rid = args.required<bridge::ResourceId>("rid");
    if (!rid) return std::unexpected(std::move(rid.error()));
    bridge::Resources* table = host_.resources(request.webview_label);
    // A webview without a table gets the invalid id message, since no rid can be valid there.
    if (!table) return std::unexpected(bridge::invalid_resource_message(*rid));
    return table->get<TrayEntry>(*rid);
  }

  // The icon leaves the tray and its channel ends; a page that still holds its rid holds an
  // icon that shows nowhere.
  static void drop(TrayEntry& entry) {
    entry.menu.reset();
    entry.icon.reset();
    entry.handler.reset();
  }

  // Counts up from 1 and skips ids that pages chose themselves: if "tray-icon-1" is taken, the
  // first generated id is "tray-icon-2". Removing an icon does not wind the counter back.
  std::string unused_id() {
    for (;;) {
      std::string id = "tray-icon-" + std::to_string(++generated_ids_);
      if (!icons_.contains(id)) return id;
    }
  }

  // ---- calls in order

  // The arguments that may carry an icon, decoded ahead of the command so that the icon is
  // made on the image loader's worker.
  struct Prepared {
    // The outer optional tells whether decoding ahead took place, the expected whether it
    // succeeded, and the inner optional whether the page gave the argument.
    std::optional<std::expected<std::optional<TrayOptions>, std::string>> options;  // new
    std::optional<std::expected<std::optional<ImageArg>, std::string>> icon;        // set_icon...
  };

  // Decodes the arguments of `command` that may carry an icon; the images they carry.
  static std::vector<ImageArg*> prepare(std::string_view command, const bridge::Args& args,
                                        Prepared& prepared) {
    // The pointers lead into `prepared` itself, so it must stay where it is while they are in use.
    // A failed decode adds no image; its error stays in `prepared` for the handler to report.
    std::vector<ImageArg*> images;
    if (command == "new") {
      prepared.options = args.optional<TrayOptions>("options");
      if (*prepared.options && **prepared.options && (**prepared.options)->icon) {
        images.push_back(&*(**prepared.options)->icon);
      }
    } else if (command == "set_icon" || command == "set_icon_with_as_template") {
      prepared.icon = args.optional<ImageArg>("icon");
      // The three dereferences pass the outer optional, the expected and the inner optional; the
      // condition has tested the last two, and the line above filled the first.
      if (*prepared.icon && **prepared.icon) images.push_back(&***prepared.icon);
    }
    return images;
  }

  bridge::Host& host_;
  TrayIconFactory create_icon_;
  // The transparent comparator lets the map be searched with other string types without building a
  // std::string.
  std::map<std::string, std::shared_ptr<TrayEntry>, std::less<>> icons_;
  unsigned generated_ids_ = 0;
  Prepared* prepared_ = nullptr;  // the running call's arguments made ahead, if any
  CallsInOrder<Prepared> calls_;  // last: its continuations never run once it has gone

  // The count is part of the type, so a new command changes it here and in the definition, where
  // its entry must go in name order.
  static const SortedCommands<Handler, 12> commands_;
};

// Sorted by name.
const SortedCommands<TrayCommands::Handler, 12> TrayCommands::commands_{
    std::array<CommandEntry<TrayCommands::Handler>, 12>{{
        {"get_by_id", &TrayCommands::get_by_id},
        {"new", &TrayCommands::create},
        {"remove_by_id", &TrayCommands::remove_by_id},
        {"set_icon", &TrayCommands::set_icon},
        {"set_icon_as_template", &TrayCommands::set_icon_as_template},
        {"set_icon_with_as_template", &TrayCommands::set_icon_with_as_template},
        {"set_menu", &TrayCommands::set_menu},
        {"set_show_menu_on_left_click", &TrayCommands::set_show_menu_on_left_click},
        {"set_temp_dir_path", &TrayCommands::set_temp_dir_path},
        {"set_title", &TrayCommands::set_title},
        {"set_tooltip", &TrayCommands::set_tooltip},
        {"set_visible", &TrayCommands::set_visible},
    }}};

}  // namespace

// The icon factory comes from the caller, so this group does not depend on how a native tray icon
// is made.
std::unique_ptr<bridge::CommandGroup> make_tray_commands(bridge::Host& host,
                                                         TrayIconFactory create_icon) {
  return std::make_unique<TrayCommands>(host, std::move(create_icon));
}

}  // namespace tolvi::commands
