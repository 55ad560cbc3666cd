#pragma once
// One instance of the application per desktop session. The first launch owns a name on the
// session bus, the bundle identifier, and serves org.freedesktop.Application's Activate
// there; a later launch finds the name taken, asks its owner to come forward and ends.
// Each backend implements the claim its own way (the GTK one with a name on the D-Bus
// session bus); the launcher makes it before the application is built.

#include <chrono>
#include <string>

namespace tolvi::platform {

enum class InstanceRole {
  // This process is the session's instance: it runs, and presents its windows when a
  // later launch asks.
  first,
  // Another process is the session's instance and has been asked to present its windows:
  // this launch has nothing more to do.
  forwarded,
  // No usable session bus (none, an unsupported or dead address, a bus that does not answer
  // in time) or an instance that did not answer: this process runs as an instance of its own.
  alone,
};

// Claims the session's instance for `identifier`. Main thread, before the event loop runs
// (and before windows exist: an early request is served once the loop runs). Never takes
// much longer than `patience`, whatever the bus does; a bus that does not answer in that
// time is switched off for the rest of the process, so that nothing else waits for it.
InstanceRole claim_single_instance(const std::string& identifier,
                                   std::chrono::milliseconds patience = std::chrono::seconds(5));

}  // namespace tolvi::platform
