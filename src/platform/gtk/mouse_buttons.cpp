// The back and forward mouse buttons (X11 buttons 8 and 9) never reach WebKit, which would
// show them to the page as button 0: each press and release is reported to the shell, which
// replays it to the page. And a click on the view of an inactive window only activates the
// window.

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/gtk/policies.hpp"

namespace tolvi::platform::gtk {
namespace {

constexpr const char* state_key = "tolvi-mouse-button-policy";

struct ButtonState {
  WebKitWebView* view = nullptr;
  GtkWindow* window = nullptr;
  std::function<void(const ExtraButtonEvent&)> on_extra_button;
  // The DOM "buttons" bits of the back / forward buttons held down, and the click series.
  unsigned extra_buttons_held = 0;
  ClickCounter clicks;
  // Buttons whose press activated the window: their presses and releases stop here.
  std::uint32_t activating_buttons = 0;
};

unsigned held_buttons(guint modifier_state) {
  unsigned bits = 0;
  if (modifier_state & GDK_BUTTON1_MASK) bits |= buttons_bit(0);
  if (modifier_state & GDK_BUTTON2_MASK) bits |= buttons_bit(1);
  if (modifier_state & GDK_BUTTON3_MASK) bits |= buttons_bit(2);
  return bits;
}

// The pointer in the page's viewport, in CSS pixels.
void pointer_in_view(WebKitWebView* view, const GdkEventButton* event, double* x, double* y) {
  GtkWidget* widget = GTK_WIDGET(view);
  gint origin_x = 0;
  gint origin_y = 0;
  if (GdkWindow* window = gtk_widget_get_window(widget)) {
    gdk_window_get_origin(window, &origin_x, &origin_y);
  }
  if (!gtk_widget_get_has_window(widget)) {
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    origin_x += allocation.x;
    origin_y += allocation.y;
  }
  double zoom = webkit_web_view_get_zoom_level(view);
  if (!(zoom > 0)) zoom = 1.0;
  *x = (event->x_root - origin_x) / zoom;
  *y = (event->y_root - origin_y) / zoom;
}

gboolean on_button_event(GtkWidget*, GdkEventButton* event, gpointer data) {
  const auto button = extra_button_from_x11(event->button);
  if (!button) return FALSE;  // every other button goes to WebKit unchanged
  auto* state = static_cast<ButtonState*>(data);
  // GTK follows the second and third press with a double / triple press event; the presses
  // themselves were reported already.
  if (event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS) return TRUE;

  ExtraButtonEvent replay;
  replay.release = event->type == GDK_BUTTON_RELEASE;
  replay.button = *button;
  pointer_in_view(state->view, event, &replay.x, &replay.y);
  replay.screen_x = event->x_root;
  replay.screen_y = event->y_root;
  if (replay.release) {
    state->extra_buttons_held &= ~buttons_bit(*button);
    replay.detail = std::max(1, state->clicks.last_count());
  } else {
    state->extra_buttons_held |= buttons_bit(*button);
    gint interval = 400;
    gint distance = 5;
    g_object_get(gtk_widget_get_settings(GTK_WIDGET(state->view)), "gtk-double-click-time",
                 &interval, "gtk-double-click-distance", &distance, nullptr);
    replay.detail = state->clicks.press(*button, event->time, event->x_root, event->y_root,
                                        static_cast<std::uint32_t>(std::max(interval, 0)),
                                        static_cast<double>(distance));
  }
  replay.buttons = held_buttons(event->state) | state->extra_buttons_held;
  replay.ctrl = (event->state & GDK_CONTROL_MASK) != 0;
  replay.shift = (event->state & GDK_SHIFT_MASK) != 0;
  replay.alt = (event->state & GDK_MOD1_MASK) != 0;
  replay.meta = (event->state & (GDK_META_MASK | GDK_SUPER_MASK)) != 0;
  if (state->on_extra_button) state->on_extra_button(replay);
  return TRUE;
}

std::uint32_t button_bit(guint button) { return button < 32 ? 1u << button : 0u; }

// A press on the view while its window is not the active one brings the window forward and
// goes no further; neither do the rest of that click (double-press events, release). The
// click that activates the window does not also act on the page. (With a click-to-focus
// window manager the window is usually active already when the press arrives, because the
// manager activates it first; then the press is an ordinary one.)
gboolean on_activating_click(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* state = static_cast<ButtonState*>(data);
  const std::uint32_t bit = button_bit(event->button);
  switch (event->type) {
    case GDK_BUTTON_PRESS:
      if (gtk_window_is_active(state->window)) {
        state->activating_buttons &= ~bit;
        return FALSE;
      }
      state->activating_buttons |= bit;
      gtk_window_present_with_time(state->window, event->time);
      return TRUE;
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
      return (state->activating_buttons & bit) != 0;
    case GDK_BUTTON_RELEASE:
      if ((state->activating_buttons & bit) == 0) return FALSE;
      state->activating_buttons &= ~bit;
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void install_mouse_button_policy(WebKitWebView* view, GtkWindow* window,
                                 std::function<void(const ExtraButtonEvent&)> on_extra_button) {
  auto* state = new ButtonState{};
  state->view = view;
  state->window = window;
  state->on_extra_button = std::move(on_extra_button);
  g_object_set_data_full(G_OBJECT(view), state_key, state,
                         [](gpointer data) { delete static_cast<ButtonState*>(data); });
  // Connected first, so that a click which only activates the window reaches nothing else.
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_activating_click), state);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_activating_click), state);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_event), state);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_event), state);
}

}  // namespace tolvi::platform::gtk
