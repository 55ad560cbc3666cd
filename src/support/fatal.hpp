#pragma once
// The fatal report: one message on standard error naming the thread that failed, then an
// abort. Used for every failure at start and every unexpected internal failure.

#include <string>
#include <string_view>

namespace tolvi::support {

// Writes "thread '<name>' fatal error: <message>" and a newline to standard error in one
// write, then calls std::abort(). Never returns.
[[noreturn]] void fatal(std::string_view message);

// Names the calling thread for fatal reports. Other threads also get the name (cut to the
// system's 15 bytes) as their system thread name; the main thread keeps the process name
// that tools like ps and pidof show.
void set_current_thread_name(const std::string& name);

// The name given by set_current_thread_name, else the system thread name, else
// "<unnamed>".
std::string current_thread_name();

}  // namespace tolvi::support
