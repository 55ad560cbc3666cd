#pragma once
// Test-only inspection of the menu bar the shell shows, from inside the test shell: once the
// main window's menu bar is on screen, prints one line "menu-json: <json>" on stdout with
// every submenu's title, its position on the screen and its items as shown (text without
// mnemonic marks, accelerator, separator, enabled).

namespace tolvi::e2e {

// Call before the shell's event loop starts; the check runs from the default main context.
void install_menu_inspector();

}  // namespace tolvi::e2e
