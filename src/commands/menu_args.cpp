/*
 * Turns the JSON a page sends for menu calls into typed arguments, or into the text of the first
 * refusal met. Nested menus go through one ItemsParser: options decodes an object's members and
 * hands its list to items, items passes each element to item, and item calls options again for an
 * object. The parser keeps one item count for the whole value and is handed the nesting level, so
 * the limits hold for the tree and not just for one list. OptionsArg and ItemsArg then ask the
 * parser whether a refusal came from a limit, and if so decode successfully with the text inside.
 */
#include "commands/menu_args.hpp"

#include <array>

#include "commands/accelerator.hpp"
#include "support/names.hpp"

namespace tolvi::commands {
namespace {

using bridge::Json;
using platform::Predefined;

using support::Named;

constexpr auto kind_names = std::to_array<Named<ItemKind>>({
    {"Menu", ItemKind::menu},
    {"Submenu", ItemKind::submenu},
    {"MenuItem", ItemKind::menu_item},
    {"Check", ItemKind::check},
    {"Icon", ItemKind::icon},
    {"Predefined", ItemKind::predefined},
});

constexpr auto predefined_names = std::to_array<Named<Predefined>>({
    {"Separator", Predefined::separator},
    {"Copy", Predefined::copy},
    {"Cut", Predefined::cut},
    {"Paste", Predefined::paste},
    {"SelectAll", Predefined::select_all},
    {"Undo", Predefined::undo},
    {"Redo", Predefined::redo},
    {"Minimize", Predefined::minimize},
    {"Maximize", Predefined::maximize},
    {"Fullscreen", Predefined::fullscreen},
    {"Hide", Predefined::hide},
    {"HideOthers", Predefined::hide_others},
    {"ShowAll", Predefined::show_all},
    {"CloseWindow", Predefined::close_window},
    {"Quit", Predefined::quit},
    {"Services", Predefined::services},
    {"About", Predefined::about},
});

// "unknown variant `X`, expected one of `A`, `B`" over a name table.
template <class Table>
std::string unknown_variant(std::string_view given, const Table& table) {
  return "unknown variant `" + bridge::quoted_prefix(given) + "`, expected one of " +
         support::quoted_names(table);
}

// An optional member of an object: absent or null is "not given".
template <class T>
std::expected<std::optional<T>, std::string> member(const Json& object, std::string_view name) {
  // The outer result tells a refusal from success, the inner optional tells "not given" from a
  // value, so callers must test the outer one before they look inside.
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::optional<T>{};
  auto decoded = bridge::ArgDecoder<T>::decode(*it);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  return std::optional<T>(std::move(*decoded));
}

// Members with other names are ignored. The texts are decoded in table order and the authors last,
// so with several bad members the refusal is that of the first in this order.
std::expected<platform::AboutMetadata, std::string> about_metadata(const Json& value) {
  if (!value.is_object())
    return std::unexpected(bridge::invalid_type(value, "struct AboutMetadata"));
  platform::AboutMetadata about;
  // Pairs each JSON name with the field it fills, so that one loop decodes them all. The pointers
  // lead into the local `about`, which outlives the table's use.
  const std::array<std::pair<std::string_view, std::optional<std::string>*>, 9> texts{{
      {"name", &about.name},
      {"version", &about.version},
      {"shortVersion", &about.short_version},
      {"comments", &about.comments},
      {"copyright", &about.copyright},
      {"license", &about.license},
      {"website", &about.website},
      {"websiteLabel", &about.website_label},
      {"credits", &about.credits},
  }};
  for (const auto& [name, target] : texts) {
    auto text = member<std::string>(value, name);
    if (!text) return std::unexpected(std::move(text.error()));
    *target = std::move(*text);
  }
  // An absent or null list leaves `authors` empty. One element that does not decode as a string
  // refuses the whole metadata.
  if (auto it = value.find("authors"); it != value.end() && !it->is_null()) {
    if (!it->is_array()) return std::unexpected(bridge::invalid_type(*it, "a sequence"));
    for (const Json& author : *it) {
      auto text = bridge::ArgDecoder<std::string>::decode(author);
      if (!text) return std::unexpected(std::move(text.error()));
      about.authors.push_back(std::move(*text));
    }
  }
  return about;
}

// Walks nested option objects, counting items and submenu levels.
class ItemsParser {
 public:
  std::expected<ItemOptions, std::string> options(const Json& value, int level);
  std::expected<std::vector<ItemArg>, std::string> items(const Json& value, int level);
  // The last refusal was a limit's.
  bool over_limit() const { return over_limit_; }

 private:
  std::expected<ItemArg, std::string> item(const Json& value, int level);
  // Runs on through every nested list and is not reset, so a parser serves one value: a second one
  // would start with the first one's count.
  std::size_t count_ = 0;
  // Set just before a limit's refusal is returned. That refusal ends the parse, so the flag
  // describes the error the caller receives.
  bool over_limit_ = false;
};

// `level` is the level of the list this object stands in, 0 for an object that stands in none.
// Members are decoded in a fixed order, which decides the refusal given when several are wrong.
std::expected<ItemOptions, std::string> ItemsParser::options(const Json& value, int level) {
  if (!value.is_object())
    return std::unexpected(bridge::invalid_type(value, "struct MenuItemOptions"));
  ItemOptions options;
  auto id = member<std::string>(value, "id");
  if (!id) return std::unexpected(std::move(id.error()));
  options.id = std::move(*id);
  auto text = member<std::string>(value, "text");
  if (!text) return std::unexpected(std::move(text.error()));
  // Counts bytes, not characters: 4096 bytes pass and 4097 are refused. The flag marks this as a
  // limit, unlike a text of the wrong type.
  if (*text && (*text)->size() > max_menu_text_bytes) {
    over_limit_ = true;
    return std::unexpected(menu_text_too_long());
  }
  options.text = std::move(*text);
  auto enabled = member<bool>(value, "enabled");
  if (!enabled) return std::unexpected(std::move(enabled.error()));
  options.enabled = *enabled;
  auto checked = member<bool>(value, "checked");
  if (!checked) return std::unexpected(std::move(checked.error()));
  options.checked = *checked;
  auto accelerator = member<AcceleratorArg>(value, "accelerator");
  if (!accelerator) return std::unexpected(std::move(accelerator.error()));
  if (*accelerator) options.accelerator = std::move((*accelerator)->accelerator);
  auto icon = member<ImageArg>(value, "icon");
  if (!icon) return std::unexpected(std::move(icon.error()));
  options.icon = std::move(*icon);
  auto item = member<PredefinedArg>(value, "item");
  if (!item) return std::unexpected(std::move(item.error()));
  options.item = std::move(*item);
  auto handler = member<bridge::ChannelRef>(value, "handler");
  if (!handler) return std::unexpected(std::move(handler.error()));
  options.handler = *handler;
  // The level is checked before the call, which also bounds the recursion. An object in a level 15
  // list may hold a list, since 15 + 1 = 16 is allowed; one in a level 16 list may not, since 17 >
  // 16. An empty list still counts as a level and still sets `items`.
  if (auto it = value.find("items"); it != value.end() && !it->is_null()) {
    // Each list of items nested in another is one level deeper; the outermost is level 1.
    if (level + 1 > max_menu_depth) {
      over_limit_ = true;
      return std::unexpected("menu nested deeper than " + std::to_string(max_menu_depth) +
                             " levels");
    }
    auto nested = items(*it, level + 1);
    if (!nested) return std::unexpected(std::move(nested.error()));
    options.items = std::move(*nested);
  }
  return options;
}

std::expected<std::vector<ItemArg>, std::string> ItemsParser::items(const Json& value, int level) {
  // One item on its own stands for a list of one.
  const bool single = value.is_object() || (value.is_array() && value.size() == 2 &&
                                            value[0].is_number() && value[1].is_string());
  // A pair is told from a list by its first two elements: [7, "Check"] is one reference, while
  // [[7, "Check"], [8, "Icon"]] starts with an array and so is a list of two.
  if (!single && !value.is_array())
    return std::unexpected(bridge::invalid_type(value, "a sequence"));
  std::vector<ItemArg> out;
  if (single) {
    auto one = item(value, level);
    if (!one) return std::unexpected(std::move(one.error()));
    out.push_back(std::move(*one));
    return out;
  }
  for (const Json& element : value) {
    auto one = item(element, level);
    if (!one) return std::unexpected(std::move(one.error()));
    out.push_back(std::move(*one));
  }
  return out;
}

std::expected<ItemArg, std::string> ItemsParser::item(const Json& value, int level) {
  // Counts references and new items alike, before they are decoded. A submenu with three items
  // adds four. The 10000th item passes and the 10001st is refused.
  if (++count_ > max_menu_items) {
    over_limit_ = true;
    return std::unexpected("more than " + std::to_string(max_menu_items) + " items in one menu");
  }
  if (value.is_array()) {
    auto ref = ItemRef::from_json(value);
    if (!ref) return std::unexpected(std::move(ref.error()));
    return ItemArg{*ref};
  }
  if (value.is_object()) {
    // The object keeps the level of the list it stands in; options adds one only when it meets a
    // further list.
    auto nested = options(value, level);
    if (!nested) return std::unexpected(std::move(nested.error()));
    // Held by pointer because ItemOptions contains a vector of ItemArg, so the two types could not
    // hold each other by value.
    return ItemArg{std::make_shared<ItemOptions>(std::move(*nested))};
  }
  return std::unexpected(bridge::invalid_type(value, "an item ([rid, kind] or an options object)"));
}

}  // namespace

std::string menu_text_too_long() {
  return "menu text longer than " + std::to_string(max_menu_text_bytes) + " bytes";
}

std::string_view kind_name(ItemKind kind) { return support::name_of(kind_names, kind); }

std::expected<ItemKindArg, std::string> ItemKindArg::from_json(const Json& value) {
  if (!value.is_string()) return std::unexpected(bridge::invalid_type(value, "an item kind"));
  const auto& name = value.get_ref<const std::string&>();
  if (auto kind = support::value_named(kind_names, name)) return ItemKindArg{*kind};
  return std::unexpected(unknown_variant(name, kind_names));
}

// Checks the shape, then the length, then the rid, then the kind, and gives the first refusal.
// items takes only a number and string pair as a single reference, but elements of a list arrive
// here as any array.
std::expected<ItemRef, std::string> ItemRef::from_json(const Json& value) {
  if (!value.is_array()) return std::unexpected(bridge::invalid_type(value, "a tuple of size 2"));
  if (value.size() != 2) {
    return std::unexpected("invalid length " + std::to_string(value.size()) +
                           ", expected a tuple of size 2");
  }
  auto rid = bridge::ArgDecoder<std::uint32_t>::decode(value[0]);
  if (!rid) return std::unexpected(std::move(rid.error()));
  auto kind = ItemKindArg::from_json(value[1]);
  if (!kind) return std::unexpected(std::move(kind.error()));
  return ItemRef{*rid, kind->kind};
}

std::expected<PredefinedArg, std::string> PredefinedArg::from_json(const Json& value) {
  if (value.is_string()) {
    const auto& name = value.get_ref<const std::string&>();
    // About comes as {"About": metadata or null}; the bare name counts as without metadata.
    if (auto kind = support::value_named(predefined_names, name)) {
      return PredefinedArg{*kind, std::nullopt};
    }
    return std::unexpected(unknown_variant(name, predefined_names));
  }
  if (value.is_object() && value.size() == 1) {
    const auto entry = value.begin();
    const std::string& name = entry.key();
    const Json& metadata = entry.value();
    // The object form is for About alone; the other predefined items are written as bare names.
    if (name != "About") return std::unexpected(unknown_variant(name, predefined_names));
    PredefinedArg about{Predefined::about, std::nullopt};
    if (metadata.is_null()) return about;
    auto parsed = about_metadata(metadata);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    about.about = std::move(*parsed);
    return about;
  }
  return std::unexpected(bridge::invalid_type(value, "a predefined menu item"));
}

std::expected<AcceleratorArg, std::string> AcceleratorArg::from_json(const Json& value) {
  if (!value.is_string()) return std::unexpected(bridge::invalid_type(value, "a string"));
  auto parsed = parse_accelerator(value.get_ref<const std::string&>());
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return AcceleratorArg{std::move(*parsed)};
}

// The order of the tests settles objects with several of these members: one with both `checked`
// and `icon` is a check item. Presence counts, not the value, so `checked: false` still gives a
// check item and an empty `items` list still gives a submenu.
ItemKind ItemOptions::inferred_kind() const {
  if (item) return ItemKind::predefined;
  if (checked) return ItemKind::check;
  if (items) return ItemKind::submenu;
  if (icon) return ItemKind::icon;
  return ItemKind::menu_item;
}

// Starts at 0 because the object itself is no list; its own `items` then become level 1.
std::expected<ItemOptions, std::string> parse_item_options(const Json& value) {
  return ItemsParser().options(value, 0);
}

// Starts at 1 because the value is itself the outermost list, which makes the depth limit the same
// as for parse_item_options.
std::expected<std::vector<ItemArg>, std::string> parse_items(const Json& value) {
  return ItemsParser().items(value, 1);
}

std::expected<OptionsArg, std::string> OptionsArg::from_json(const Json& value) {
  ItemsParser parser;
  auto options = parser.options(value, 0);
  // A limit's refusal goes out as a decoded value with empty options, so callers must look at
  // `limit_refusal` before using them. Other refusals stay decoding errors.
  if (!options && parser.over_limit()) return OptionsArg{{}, std::move(options.error())};
  if (!options) return std::unexpected(std::move(options.error()));
  return OptionsArg{std::move(*options), std::nullopt};
}

std::expected<ItemsArg, std::string> ItemsArg::from_json(const Json& value) {
  ItemsParser parser;
  auto items = parser.items(value, 1);
  if (!items && parser.over_limit()) return ItemsArg{{}, std::move(items.error())};
  if (!items) return std::unexpected(std::move(items.error()));
  return ItemsArg{std::move(*items), std::nullopt};
}

}  // namespace tolvi::commands
