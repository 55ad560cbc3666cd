#pragma once
// Test-only inspection of the menus the shell shows, from inside the test shell: once the main
// window's menu bar is on screen, and again whenever what is shown changes, prints one line
// "menu-json: <json>" on stdout. It holds every submenu of the bar with its title, its
// position on the screen and its items as shown (text without mnemonic marks, accelerator,
// separator, enabled, checked for check items, the icon's size, position), and under "open"
// every menu that is open (a submenu of the bar or a context menu) with its position and items.

namespace tolvi::e2e {

// Call before the shell's event loop starts; the check runs from the default main context.
void install_menu_inspector();

}  // namespace tolvi::e2e
