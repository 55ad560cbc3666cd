#pragma once
// The arguments of the menu group as the page writes them: item kinds, `[rid, kind]` item
// references, predefined items, and the option objects that describe new items, nested ones
// included. Pure decoding with the exact refusal texts; building menus from them is
// menu_commands' work.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/args.hpp"
#include "commands/image_args.hpp"
#include "platform/menu.hpp"

namespace tolvi::commands {

// Deepest nesting of submenus below a menu, and most items one menu may hold (and one request
// may describe).
inline constexpr int max_menu_depth = 16;
inline constexpr std::size_t max_menu_items = 10000;
// Longest item text, in bytes of UTF-8.
inline constexpr std::size_t max_menu_text_bytes = 4096;

// The limit refusal for a longer text: `menu text longer than 4096 bytes`.
std::string menu_text_too_long();

// The kinds an item reference names.
enum class ItemKind { menu, submenu, menu_item, check, icon, predefined };

// "Menu", "Submenu", "MenuItem", "Check", "Icon", "Predefined".
std::string_view kind_name(ItemKind kind);

struct ItemKindArg {
  ItemKind kind = ItemKind::menu;
  static std::expected<ItemKindArg, std::string> from_json(const bridge::Json& value);
};

// `[rid, kind]`.
struct ItemRef {
  std::uint32_t rid = 0;
  ItemKind kind = ItemKind::menu;
  static std::expected<ItemRef, std::string> from_json(const bridge::Json& value);
};

// A predefined item: "Copy", "Quit", ..., or {"About": metadata or null}.
struct PredefinedArg {
  platform::Predefined kind = platform::Predefined::separator;
  std::optional<platform::AboutMetadata> about;  // About only, when metadata was given
  static std::expected<PredefinedArg, std::string> from_json(const bridge::Json& value);
};

// An accelerator text, parsed (commands/accelerator.hpp).
struct AcceleratorArg {
  platform::Accelerator accelerator;
  static std::expected<AcceleratorArg, std::string> from_json(const bridge::Json& value);
};

struct ItemOptions;

// One member of `items`: an existing item or the options of a new one.
struct ItemArg {
  std::variant<ItemRef, std::shared_ptr<ItemOptions>> value;
};

// The options of a new item. Absent members are std::nullopt.
struct ItemOptions {
  std::optional<std::string> id;
  std::optional<std::string> text;
  std::optional<bool> enabled;
  std::optional<bool> checked;
  std::optional<platform::Accelerator> accelerator;  // null counts as absent
  std::optional<ImageArg> icon;
  std::optional<PredefinedArg> item;
  std::optional<std::vector<ItemArg>> items;
  std::optional<bridge::ChannelRef> handler;

  // The kind a nested object stands for: item → Predefined, checked → Check, items →
  // Submenu, icon → Icon, otherwise MenuItem.
  ItemKind inferred_kind() const;
};

// Decodes an options object. Its `items` list is nesting level 1, a list inside an item of it
// level 2, and so on: a level beyond max_menu_depth is refused (`menu nested deeper than 16
// levels`), and so are more than max_menu_items items in all (`more than 10000 items in one
// menu`).
std::expected<ItemOptions, std::string> parse_item_options(const bridge::Json& value);

// Decodes the `items` of append / prepend / insert, with the same limits: a list, or a single
// item standing for a list of one.
std::expected<std::vector<ItemArg>, std::string> parse_items(const bridge::Json& value);

// The same as argument decoders, for bridge::Args. A limit the value goes beyond is no fault
// of the argument's form: it decodes, carrying the refusal, which the command gives as it
// is, in the same words as the limits it checks itself.
struct OptionsArg {
  ItemOptions options;
  std::optional<std::string> limit_refusal;
  static std::expected<OptionsArg, std::string> from_json(const bridge::Json& value);
};
struct ItemsArg {
  std::vector<ItemArg> items;
  std::optional<std::string> limit_refusal;
  static std::expected<ItemsArg, std::string> from_json(const bridge::Json& value);
};

}  // namespace tolvi::commands
