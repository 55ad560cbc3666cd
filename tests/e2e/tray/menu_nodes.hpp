#pragma once
// Short ways to write menu items and images in the tray tests.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/menu_tree.hpp"
#include "support/image.hpp"

namespace tolvi::tray_test {

inline support::Image image(std::uint32_t width, std::uint32_t height,
                            std::vector<std::uint8_t> rgba) {
  return support::Image::from_rgba(width, height, std::move(rgba)).value();
}

inline platform::TrayMenuItem menu_item(
    std::string id, std::string text,
    platform::TrayMenuItemKind kind = platform::TrayMenuItemKind::normal) {
  platform::TrayMenuItem node;
  node.id = std::move(id);
  node.text = std::move(text);
  node.kind = kind;
  return node;
}

inline platform::TrayMenuItem submenu(std::string id, std::string text,
                                      std::vector<platform::TrayMenuItem> children) {
  platform::TrayMenuItem node =
      menu_item(std::move(id), std::move(text), platform::TrayMenuItemKind::submenu);
  node.children = std::move(children);
  return node;
}

}  // namespace tolvi::tray_test
