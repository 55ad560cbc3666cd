#include "shell/menu.hpp"

#include <utility>

namespace tolvi::shell {

std::string default_text(MenuItemKind kind, std::string_view app_name) {
  const auto with_name = [app_name](std::string_view prefix) {
    std::string text(prefix);
    text += app_name;
    return text;
  };
  switch (kind) {
    case MenuItemKind::separator:
      return {};
    case MenuItemKind::copy:
      return "&Copy";
    case MenuItemKind::cut:
      return "Cu&t";
    case MenuItemKind::paste:
      return "&Paste";
    case MenuItemKind::select_all:
      return "Select &All";
    case MenuItemKind::undo:
      return "Undo";
    case MenuItemKind::redo:
      return "Redo";
    case MenuItemKind::minimize:
      return "&Minimize";
    case MenuItemKind::maximize:
      return "Zoom";
    case MenuItemKind::fullscreen:
      return "Toggle Full Screen";
    case MenuItemKind::hide:
      return with_name("Hide ");
    case MenuItemKind::hide_others:
      return "Hide Others";
    case MenuItemKind::show_all:
      return "Show All";
    case MenuItemKind::close_window:
      return "C&lose Window";
    case MenuItemKind::quit:
      return with_name("Quit ");
    case MenuItemKind::about:
      return with_name("About ");
    case MenuItemKind::services:
      return "Services";
    case MenuItemKind::bring_all_to_front:
      return "Bring All to Front";
  }
  return {};
}

std::string remove_mnemonics(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '&') {
      out += '&';
      ++i;
    }
  }
  return out;
}

Accelerator kind_accelerator(MenuItemKind kind) {
  const auto command = [](std::string key) {
    Accelerator a;
    a.command = true;
    a.key = std::move(key);
    return a;
  };
  switch (kind) {
    case MenuItemKind::copy:
      return command("c");
    case MenuItemKind::cut:
      return command("x");
    case MenuItemKind::paste:
      return command("v");
    case MenuItemKind::select_all:
      return command("a");
    case MenuItemKind::undo:
      return command("z");
    case MenuItemKind::redo: {
      auto a = command("z");
      a.shift = true;
      return a;
    }
    case MenuItemKind::minimize:
      return command("m");
    case MenuItemKind::fullscreen: {
      auto a = command("f");
      a.control = true;
      return a;
    }
    case MenuItemKind::hide:
      return command("h");
    case MenuItemKind::hide_others: {
      auto a = command("h");
      a.alt = true;
      return a;
    }
    case MenuItemKind::close_window:
      return command("w");
    case MenuItemKind::quit:
      return command("q");
    case MenuItemKind::separator:
    case MenuItemKind::maximize:
    case MenuItemKind::show_all:
    case MenuItemKind::about:
    case MenuItemKind::services:
    case MenuItemKind::bring_all_to_front:
      return {};
  }
  return {};
}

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
  return about;
}

Menu default_menu(const MenuInputs& inputs) {
  using K = MenuItemKind;
  const auto submenu = [](std::string title, std::optional<std::string_view> id,
                          std::initializer_list<K> kinds) {
    Submenu sub;
    sub.title = std::move(title);
    if (id) sub.id = std::string(*id);
    for (K kind : kinds) {
      StandardItem item;
      item.kind = kind;
      sub.items.push_back(std::move(item));
    }
    return sub;
  };

  // Built in the order the menu's parts depend on: About metadata, Window and Help, the
  // application submenu, File, Edit, View; then the menu in display order.
  const AboutMetadata about = default_about(inputs);
  Submenu window =
      submenu("Window", window_menu_id, {K::minimize, K::maximize, K::separator, K::close_window});
  Submenu help = submenu("Help", help_menu_id, {});
  Submenu app = submenu(inputs.package_name, std::nullopt,
                        {K::about, K::separator, K::services, K::separator, K::hide, K::hide_others,
                         K::separator, K::quit});
  app.items.front().about = about;
  Submenu file = submenu("File", std::nullopt, {K::close_window});
  Submenu edit =
      submenu("Edit", std::nullopt,
              {K::undo, K::redo, K::separator, K::cut, K::copy, K::paste, K::select_all});
  Submenu view = submenu("View", std::nullopt, {K::fullscreen});

  Menu menu;
  menu.submenus.push_back(std::move(app));
  menu.submenus.push_back(std::move(file));
  menu.submenus.push_back(std::move(edit));
  menu.submenus.push_back(std::move(view));
  menu.submenus.push_back(std::move(window));
  menu.submenus.push_back(std::move(help));
  return menu;
}

platform::MenuBar to_native(const Menu& menu, std::string_view app_name) {
  platform::MenuBar bar;
  for (const Submenu& sub : menu.submenus) {
    platform::Submenu native;
    native.title = sub.title;
    native.id = sub.id;
    native.enabled = sub.enabled;
    for (const StandardItem& item : sub.items) {
      platform::MenuItem entry;
      entry.kind = item.kind;
      entry.enabled = item.enabled;
      if (item.kind != MenuItemKind::separator) {
        entry.title = item_text(item, app_name);
        entry.accelerator = kind_accelerator(item.kind);
      }
      if (item.kind == MenuItemKind::about) entry.about = item.about;
      native.items.push_back(std::move(entry));
    }
    bar.submenus.push_back(std::move(native));
  }
  return bar;
}

}  // namespace tolvi::shell
