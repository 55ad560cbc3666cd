// A window manager reduced to what the end-to-end tests need from one: it carries out the
// EWMH state requests (maximize, full screen) that GTK sends to the root window, which
// nothing acts on under a bare Xvfb. Mapping, placement and focus stay exactly as without a
// window manager. Prints "ready" once it has announced itself; SIGTERM ends it cleanly.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace {

// Written by the SIGTERM handler and read by the main loop. A handler may portably do little more
// than store to this type, so the clean-up waits until the loop has ended.
volatile sig_atomic_t stop = 0;

struct Atoms {
  Atom supported, check, name, utf8, state, max_vert, max_horz, fullscreen;
};

struct Geometry {
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
};

struct State {
  bool max_vert = false;
  bool max_horz = false;
  bool fullscreen = false;
  bool saved = false;  // `restore` holds the size before the window filled the screen
  Geometry restore;
};

// The attributes give x and y relative to the parent, so the window's own corner (0, 0) is
// translated to root coordinates instead.
Geometry current_geometry(Display* display, Window window) {
  XWindowAttributes attributes;
  XGetWindowAttributes(display, window, &attributes);
  Window child;
  Geometry geometry;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &geometry.x, &geometry.y,
                        &child);
  geometry.width = static_cast<unsigned>(attributes.width);
  geometry.height = static_cast<unsigned>(attributes.height);
  return geometry;
}

// Derives the window's size and its _NET_WM_STATE property from the flags, which the caller has
// already changed. One maximize flag alone is listed in the property but moves nothing.
void apply(Display* display, const Atoms& atoms, Window window, State& state) {
  const bool fill = state.fullscreen || (state.max_vert && state.max_horz);
  // `saved` lets only the step into filling record a size. An 800x600 window that is maximized and
  // then made full screen keeps 800x600 in `restore`; without the check the second request would
  // store the screen size, and the window could not shrink back.
  if (fill && !state.saved) {
    state.restore = current_geometry(display, window);
    state.saved = true;
    const int screen = DefaultScreen(display);
    XMoveResizeWindow(display, window, 0, 0, static_cast<unsigned>(DisplayWidth(display, screen)),
                      static_cast<unsigned>(DisplayHeight(display, screen)));
  } else if (!fill && state.saved) {
    state.saved = false;
    XMoveResizeWindow(display, window, state.restore.x, state.restore.y, state.restore.width,
                      state.restore.height);
  }
  // The property is replaced as a whole, so an empty list clears it. Format 32 makes Xlib read an
  // array of longs, which is what Atom is.
  std::vector<Atom> list;
  if (state.max_vert) list.push_back(atoms.max_vert);
  if (state.max_horz) list.push_back(atoms.max_horz);
  if (state.fullscreen) list.push_back(atoms.fullscreen);
  XChangeProperty(display, window, atoms.state, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(list.data()),
                  static_cast<int>(list.size()));
  XFlush(display);
}

void change(bool& flag, long action) {
  // _NET_WM_STATE actions: 0 remove, 1 add, 2 toggle.
  flag = action == 2 ? !flag : action == 1;
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "e2e window manager: cannot open the display\n");
    return 1;
  }
  signal(SIGTERM, [](int) { stop = 1; });
  Window root = DefaultRootWindow(display);
  Atoms atoms{XInternAtom(display, "_NET_SUPPORTED", False),
              XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False),
              XInternAtom(display, "_NET_WM_NAME", False),
              XInternAtom(display, "UTF8_STRING", False),
              XInternAtom(display, "_NET_WM_STATE", False),
              XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False),
              XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False),
              XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False)};

  // Clients follow the id on the root to this window and expect the same id there, so it has to
  // live as long as the properties do. It is never mapped.
  Window check = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
  XChangeProperty(display, check, atoms.check, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&check), 1);
  const char name[] = "e2e-mini-wm";
  XChangeProperty(display, check, atoms.name, atoms.utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(name), sizeof name - 1);
  XChangeProperty(display, root, atoms.check, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&check), 1);
  Atom supported[] = {atoms.supported, atoms.check,    atoms.name,      atoms.state,
                      atoms.max_vert,  atoms.max_horz, atoms.fullscreen};
  XChangeProperty(display, root, atoms.supported, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(supported), sizeof supported / sizeof(Atom));
  // Client messages to the root window arrive with SubstructureNotify selected; nothing is
  // redirected, so every other request takes effect as if no window manager ran.
  XSelectInput(display, root, SubstructureNotifyMask);
  // Both flushes matter: the first sends the announcement before anyone is told to go on, the
  // second pushes the line out even when stdout is a pipe and therefore fully buffered.
  XFlush(display);
  std::printf("ready\n");
  std::fflush(stdout);

  std::map<Window, State> states;
  pollfd connection{ConnectionNumber(display), POLLIN, 0};
  while (!stop) {
    // Xlib may already have read events into its own queue, where poll cannot see them, so the
    // queue is checked first. The 200 ms limit also bounds how long a SIGTERM that lands just
    // before poll goes unnoticed.
    if (XPending(display) == 0) {
      poll(&connection, 1, 200);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == DestroyNotify) {
      // The server can reuse a window id, and a new window must not inherit old flags or an old
      // size.
      states.erase(event.xdestroywindow.window);
      continue;
    }
    if (event.type != ClientMessage || event.xclient.message_type != atoms.state) continue;
    const Window window = event.xclient.window;
    State& state = states[window];
    const long action = event.xclient.data.l[0];
    // One message can name two properties, as a maximize request does with vertical and
    // horizontal. Both flags change before the single apply, and an unused slot holding 0 matches
    // no atom.
    for (int i = 1; i <= 2; ++i) {
      const auto property = static_cast<Atom>(event.xclient.data.l[i]);
      if (property == atoms.max_vert) change(state.max_vert, action);
      if (property == atoms.max_horz) change(state.max_horz, action);
      if (property == atoms.fullscreen) change(state.fullscreen, action);
    }
    apply(display, atoms, window, state);
  }

  // The root stops naming the check window before that window is destroyed.
  XDeleteProperty(display, root, atoms.check);
  XDeleteProperty(display, root, atoms.supported);
  XDestroyWindow(display, check);
  XCloseDisplay(display);
  return 0;
}
