/*
 * Turns a handful of package details into a finished menu tree, working up from texts and key
 * bindings to single nodes, submenus and the root. Each standard item passes through
 * standard_node, which takes its label from item_text and its shortcut from kind_accelerator, both
 * chosen by the item's kind. Two names flow through separately: the package name titles the
 * application submenu and the About data, while the running application's name ends the Hide, Quit
 * and About labels. The functions keep no state between calls.
 */
#include "shell/menu.hpp"

#include <utility>

namespace tolvi::shell {

// Ampersands stay in the result, so a caller that displays it has to run it through
// remove_mnemonics first, as item_text does.
std::string default_text(Predefined kind, std::string_view app_name) {
  // The prefixes carry their own trailing space, so "Quit " with the name "Notes" gives "Quit
  // Notes".
  const auto with_name = [app_name](std::string_view prefix) {
    std::string text(prefix);
    text += app_name;
    return text;
  };
  switch (kind) {
    case Predefined::separator:
      return {};
    case Predefined::copy:
      return "&Copy";
    case Predefined::cut:
      return "Cu&t";
    case Predefined::paste:
      return "&Paste";
    case Predefined::select_all:
      return "Select &All";
    case Predefined::undo:
      return "Undo";
    case Predefined::redo:
      return "Redo";
    case Predefined::minimize:
      return "&Minimize";
    case Predefined::maximize:
      return "Zoom";
    case Predefined::fullscreen:
      return "Toggle Full Screen";
    case Predefined::hide:
      return with_name("Hide ");
    case Predefined::hide_others:
      return "Hide Others";
    case Predefined::show_all:
      return "Show All";
    case Predefined::close_window:
      return "C&lose Window";
    case Predefined::quit:
      return with_name("Quit ");
    case Predefined::about:
      return with_name("About ");
    case Predefined::services:
      return "Services";
    case Predefined::bring_all_to_front:
      return "Bring All to Front";
  }
  // Reached only by a value outside the listed kinds. With no default label above, a compiler can
  // warn when a new kind has no text.
  return {};
}

std::string remove_mnemonics(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      // A pair is consumed as one unit by the extra increment, so its second half cannot start
      // another marker. "Cu&t" gives "Cut", "A&&B" gives "A&B", and "A&&&B" also gives "A&B"
      // because the third ampersand stands alone. The bounds check comes first, so a trailing
      // single ampersand is dropped without reading past the end.
      out += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '&') {
      out += '&';
      ++i;
    }
  }
  return out;
}

Accelerator kind_accelerator(Predefined kind) {
  const auto command = [](std::string key) {
    Accelerator a;
    a.command = true;
    a.key = std::move(key);
    return a;
  };
  switch (kind) {
    case Predefined::copy:
      return command("c");
    case Predefined::cut:
      return command("x");
    case Predefined::paste:
      return command("v");
    case Predefined::select_all:
      return command("a");
    case Predefined::undo:
      return command("z");
    case Predefined::redo: {
      // Shares its letter with undo, so shift is what keeps the two bindings apart; hide_others
      // likewise differs from hide by alt.
      auto a = command("z");
      a.shift = true;
      return a;
    }
    case Predefined::minimize:
      return command("m");
    case Predefined::fullscreen: {
      auto a = command("f");
      a.control = true;
      return a;
    }
    case Predefined::hide:
      return command("h");
    case Predefined::hide_others: {
      auto a = command("h");
      a.alt = true;
      return a;
    }
    case Predefined::close_window:
      return command("w");
    case Predefined::quit:
      return command("q");
    // These kinds are listed rather than left to a default; the empty key they return is what
    // standard_node tests before setting an accelerator.
    case Predefined::separator:
    case Predefined::maximize:
    case Predefined::show_all:
    case Predefined::about:
    case Predefined::services:
    case Predefined::bring_all_to_front:
      return {};
  }
  return {};
}

// An item's own text wins even when it is an empty string, since only an absent one selects the
// default. The temporary string from default_text lives until the end of the return expression, so
// the view into it stays valid while remove_mnemonics copies from it.
std::string item_text(const StandardItem& item, std::string_view app_name) {
  return remove_mnemonics(item.text ? std::string_view(*item.text)
                                    : std::string_view(default_text(item.kind, app_name)));
}

AboutMetadata default_about(const MenuInputs& inputs) {
  AboutMetadata about;
  about.name = inputs.package_name;
  about.version = inputs.version;
  about.copyright = inputs.copyright;
  if (inputs.publisher) about.authors.push_back(*inputs.publisher);
  // The same optional that fills the credits here also decides in default_menu whether the View
  // submenu gets its extra items.
  if (inputs.development_address) {
    about.credits = "Development build, loading " + *inputs.development_address;
  }
  return about;
}

platform::MenuNode::Ptr standard_node(const StandardItem& item, std::string_view app_name) {
  using platform::MenuKind;
  const MenuKind kind =
      item.kind == Predefined::separator ? MenuKind::separator : MenuKind::predefined;
  platform::MenuItemOptions options;
  options.enabled = item.enabled;
  options.predefined = item.kind;
  // A separator gets neither text nor accelerator, even if the item carries a text of its own.
  if (kind != MenuKind::separator) {
    options.text = item_text(item, app_name);
    if (Accelerator accelerator = kind_accelerator(item.kind); !accelerator.key.empty()) {
      options.accelerator = std::move(accelerator);
    }
  }
  // Metadata set on an item of another kind is ignored.
  if (item.kind == Predefined::about) options.about = item.about;
  return platform::MenuNode::make(kind, platform::make_menu_id(), std::move(options));
}

platform::MenuNode::Ptr default_menu(const MenuInputs& inputs, std::string_view app_name) {
  using platform::MenuKind;
  using platform::MenuNode;
  using K = Predefined;
  // Window and Help pass fixed ids so that they can be found again by those constants; the other
  // submenus pass nullopt and get a made one. The title is used as given, without mnemonic
  // removal.
  const auto submenu = [app_name](std::string title, std::optional<std::string_view> id,
                                  std::initializer_list<StandardItem> items) {
    platform::MenuItemOptions options;
    options.text = std::move(title);
    auto node = MenuNode::make(MenuKind::submenu, id ? std::string(*id) : platform::make_menu_id(),
                               std::move(options));
    for (const StandardItem& item : items) (void)node->append(standard_node(item, app_name));
    return node;
  };
  const auto item = [](K kind) {
    return StandardItem{.kind = kind, .text = {}, .enabled = true, .about = {}};
  };

  // Built in the order the menu's parts depend on: About metadata, Window and Help, the
  // application submenu, File, Edit, View; then the menu in display order.
  StandardItem about = item(K::about);
  // Must be set before the application submenu is built, because the braced item list copies the
  // item.
  about.about = default_about(inputs);
  auto window =
      submenu("Window", window_menu_id,
              {item(K::minimize), item(K::maximize), item(K::separator), item(K::close_window)});
  auto help = submenu("Help", help_menu_id, {});
  auto app = submenu(inputs.package_name, std::nullopt,
                     {about, item(K::separator), item(K::services), item(K::separator),
                      item(K::hide), item(K::hide_others), item(K::separator), item(K::quit)});
  auto file = submenu("File", std::nullopt, {item(K::close_window)});
  auto edit = submenu("Edit", std::nullopt,
                      {item(K::undo), item(K::redo), item(K::separator), item(K::cut),
                       item(K::copy), item(K::paste), item(K::select_all)});
  auto view = submenu("View", std::nullopt, {item(K::fullscreen)});
  // These go onto the View node that already holds the full screen item, so they follow it after a
  // separator. They are normal nodes with fixed ids, which lets an activation be matched by id,
  // and their texts and keys are given here instead of coming from a kind.
  if (inputs.development_address) {
    const auto development_item = [](std::string_view id, std::string text, Accelerator keys) {
      platform::MenuItemOptions options;
      options.text = std::move(text);
      options.accelerator = std::move(keys);
      return MenuNode::make(MenuKind::normal, std::string(id), std::move(options));
    };
    (void)view->append(standard_node(item(K::separator), app_name));
    (void)view->append(
        development_item(reload_menu_id, "Reload", Accelerator{.command = true, .key = "r"}));
    (void)view->append(development_item(toggle_devtools_menu_id, "Toggle Developer Tools",
                                        Accelerator{.shift = true, .command = true, .key = "i"}));
  }

  auto menu = MenuNode::make(MenuKind::menu, platform::make_menu_id());
  // This list alone fixes the display order: Window and Help are built first but appended last.
  for (auto& part : {app, file, edit, view, window, help}) (void)menu->append(part);
  return menu;
}

}  // namespace tolvi::shell
