#pragma once
// Test-only look at whether a page can use the bridge, from inside the test shell: in every
// page the main web view shows (the hosted pages and the window's own failure pages alike)
// a script calls the granted command "plugin:app|version" once the document is parsed, and
// the shell prints one line per page on stdout:
//   probe: {"kind": <the page's data-kind, "page" for others>, "outcome": <text>,
//           "text": <the page's visible text>, "viewHeight": <CSS px>,
//           "button": {"x", "y"} (the centre of the page's #retry button in the view) | null}
// where the outcome is `answered "0.1.0"`, `refused <error>` or `no answer` (nothing came
// back within a second). The probe talks to the shell through a message handler of
// its own, so it reports even where the bridge is closed.

namespace tolvi::e2e {

// Call before the shell's event loop starts.
void install_bridge_probe();

}  // namespace tolvi::e2e
