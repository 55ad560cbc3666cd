#pragma once

namespace tolvi {

// The program's entry: makes the invoke key and bridge script, builds the application
// context on its own thread, builds the window shell and runs its event loop. Never returns.
[[noreturn]] void run();

}  // namespace tolvi
