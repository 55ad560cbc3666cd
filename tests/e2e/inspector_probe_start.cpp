// Starts the inspector probe (inspector_probe.hpp) before main, in a test build of the
// product's own entry (main.cpp), which knows nothing of it.

#include "inspector_probe.hpp"

namespace {

__attribute__((constructor)) void start_inspector_probe() { tolvi::e2e::install_inspector_probe(); }

}  // namespace
