// Drags of files from other applications over the web view: reported to the shell, never
// seen by the page's DOM. Drags that start inside this application (from the page itself,
// for example) stay with WebKit, so the page's own drag and drop keeps working.

#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gtk/policies.hpp"
#include "support/uri_list.hpp"

namespace tolvi::platform::gtk {
namespace {

constexpr const char* state_key = "tolvi-drag-policy";
constexpr const char* uri_list_target = "text/uri-list";

// Shared by the four signal handlers and the idle callback of one view. For a file dragged in and
// dropped, the first motion queues entered and asks for the URI list, and the answer emits entered
// with the paths. Later motions emit over. The leave before the drop schedules drag-left; the drop
// cancels it and queues dropped, and the second answer emits dropped and finishes the drag.
struct DragState {
  std::function<void(const DragEvent&)> on_drag;
  // Whether drag-entered went out (or is on its way), which data requests are still
  // unanswered, and the drag-left that waits to see whether a drop follows (GTK sends
  // "drag-leave" right before "drag-drop").
  bool inside = false;
  std::deque<DragPhase> data_pending;
  int x = 0;
  int y = 0;
  guint leave_source = 0;

  // The idle source holds a bare pointer to this state, so it must not outlive it.
  ~DragState() {
    if (leave_source != 0) g_source_remove(leave_source);
  }
};

bool from_outside(GdkDragContext* context) {
  return gtk_drag_get_source_widget(context) == nullptr;
}

bool offers_uri_list(GdkDragContext* context) {
  // Atoms are interned, one per name, so comparing them is enough and no strings are read.
  const GdkAtom wanted = gdk_atom_intern_static_string(uri_list_target);
  for (GList* node = gdk_drag_context_list_targets(context); node != nullptr; node = node->next) {
    if (GDK_POINTER_TO_ATOM(node->data) == wanted) return true;
  }
  return false;
}

// A left event carries the position of the last motion, since drag-leave brings none.
void emit(DragState* state, DragPhase phase, std::vector<std::string> paths = {}) {
  if (!state->on_drag) return;
  state->on_drag(DragEvent{phase, std::move(paths), state->x, state->y});
}

void cancel_pending_leave(DragState* state) {
  if (state->leave_source != 0) {
    g_source_remove(state->leave_source);
    state->leave_source = 0;
  }
}

void reset(DragState* state) {
  state->inside = false;
  state->data_pending.clear();
  cancel_pending_leave(state);
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                        gpointer data) {
  if (!from_outside(context)) return FALSE;
  auto* state = static_cast<DragState*>(data);
  // Connected handlers run before WebKit's own class handler for this signal, so stopping the
  // emission here keeps the drag from the page.
  g_signal_stop_emission_by_name(widget, "drag-motion");
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  state->x = x;
  state->y = y;
  // Back inside before the pending drag-left went out: the drag never left.
  cancel_pending_leave(state);
  // First motion of a drag. With a URI list, entered waits for the data so that it can carry the
  // paths; the request is answered later through drag-data-received.
  if (!state->inside) {
    reset(state);
    state->inside = true;
    if (offers_uri_list(context)) {
      state->data_pending.push_back(DragPhase::entered);
      gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(uri_list_target), time);
    } else {
      emit(state, DragPhase::entered);
    }
  } else if (state->data_pending.empty()) {
    // Held back while entered still waits for its data, so that the shell hears entered first.
    emit(state, DragPhase::over);
  }
  return TRUE;
}

gboolean emit_pending_left(gpointer data) {
  auto* state = static_cast<DragState*>(data);
  // Returning G_SOURCE_REMOVE ends this source, so its id is forgotten first; otherwise reset()
  // would try to remove the source that is running.
  state->leave_source = 0;
  if (state->inside) {
    reset(state);
    emit(state, DragPhase::left);
  }
  return G_SOURCE_REMOVE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  if (!from_outside(context)) return;
  auto* state = static_cast<DragState*>(data);
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK also sends drag-leave right before drag-drop; a drop cancels this.
  if (state->inside && state->leave_source == 0) {
    state->leave_source = g_idle_add(emit_pending_left, state);
  }
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                      gpointer data) {
  if (!from_outside(context)) return FALSE;
  auto* state = static_cast<DragState*>(data);
  g_signal_stop_emission_by_name(widget, "drag-drop");
  cancel_pending_leave(state);
  state->x = x;
  state->y = y;
  // Cleared before the drop's data arrives, so a motion after this counts as a new drag and no
  // left event follows the drop.
  state->inside = false;
  if (offers_uri_list(context)) {
    state->data_pending.push_back(DragPhase::dropped);
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(uri_list_target), time);
  } else {
    // There is no data to wait for: the drop is reported without paths, and an answer still due
    // finds the queue empty and is ignored.
    state->data_pending.clear();
    emit(state, DragPhase::dropped);
    gtk_drag_finish(context, TRUE, FALSE, time);
  }
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                           GtkSelectionData* selection, guint, guint time, gpointer data) {
  if (!from_outside(context)) return;
  auto* state = static_cast<DragState*>(data);
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  if (state->data_pending.empty()) return;
  // Answers do not say which request they belong to, so they are matched in order. If the drop
  // comes before entered is answered, the queue holds entered, dropped: the first answer is
  // discarded because inside is false, and the second reports the drop.
  const DragPhase phase = state->data_pending.front();
  state->data_pending.pop_front();
  std::vector<std::string> paths;
  const gint length = gtk_selection_data_get_length(selection);
  // The length is negative when the source delivered no data; the event then goes out with no
  // paths.
  if (length > 0) {
    const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(selection));
    paths = support::paths_from_uri_list(std::string_view(bytes, static_cast<std::size_t>(length)));
  }
  if (phase == DragPhase::dropped) {
    emit(state, phase, std::move(paths));
    // Ends the drag for the source: the drop succeeded, and the source must not delete its data,
    // as this was a copy.
    gtk_drag_finish(context, TRUE, FALSE, time);
  } else if (state->inside) {
    emit(state, phase, std::move(paths));
  }
}

}  // namespace

// Call once per view: a second call would replace the stored state and free the one the first
// handlers still point to.
void install_drag_policy(WebKitWebView* view, std::function<void(const DragEvent&)> on_drag) {
  auto* state = new DragState{};
  state->on_drag = std::move(on_drag);
  g_object_set_data_full(G_OBJECT(view), state_key, state,
                         [](gpointer data) { delete static_cast<DragState*>(data); });
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), state);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), state);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), state);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), state);
}

}  // namespace tolvi::platform::gtk
