#pragma once
// Short ways to write menus of the menu model and images in the tray tests.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/menu.hpp"
#include "support/image.hpp"

namespace tolvi::tray_test {

inline support::Image image(std::uint32_t width, std::uint32_t height,
                            std::vector<std::uint8_t> rgba) {
  return support::Image::from_rgba(width, height, std::move(rgba)).value();
}

inline platform::MenuNode::Ptr menu_item(std::string id, std::string text,
                                         platform::MenuKind kind = platform::MenuKind::normal,
                                         platform::MenuItemOptions options = {}) {
  options.text = std::move(text);
  return platform::MenuNode::make(kind, std::move(id), std::move(options));
}

// A submenu (or, with the kind menu, a root) holding `children`.
inline platform::MenuNode::Ptr submenu(std::string id, std::string text,
                                       std::vector<platform::MenuNode::Ptr> children,
                                       platform::MenuKind kind = platform::MenuKind::submenu) {
  platform::MenuNode::Ptr node = menu_item(std::move(id), std::move(text), kind);
  for (auto& child : children) (void)node->append(std::move(child));
  return node;
}

inline platform::MenuNode::Ptr menu(std::vector<platform::MenuNode::Ptr> items) {
  return submenu("tray", "", std::move(items), platform::MenuKind::menu);
}

}  // namespace tolvi::tray_test
