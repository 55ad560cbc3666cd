#pragma once
// Test-only look at the web inspector of the window's web view, from inside the process that
// shows it: every 100 ms it reads the inspector's state of the first web view the process
// made (the main window's) and prints one line on stdout whenever that state changes (and
// once when the web view is first seen):
//   inspector: {"open": <the inspector's own web view exists and is on screen>,
//               "attached": <it sits in the main window rather than in a window of its own>,
//               "exists": <the inspector's web view exists, shown yet or not>,
//               "title": <the main window's title>}
// A title the test sets after some act is a point in time: the line that shows it was read
// after everything the shell did before it set that title.

namespace tolvi::e2e {

// Call before the event loop starts (or from a constructor function, before main).
void install_inspector_probe();

}  // namespace tolvi::e2e
