/*
 * A timer on the GTK main loop looks for a web view, then turns the state of its inspector into a
 * line of JSON. Ticks search the toplevel windows until one holds a view; from then on the view is
 * reached through a weak reference, so the probe does not keep it alive. One heap-allocated state
 * carries that reference and the last printed line from tick to tick, and the timer ends once the
 * view is gone.
 */
#include "inspector_probe.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tolvi::e2e {

namespace {

struct State {
  GWeakRef view;  // the first web view seen
  // Tells "not found yet" (keep polling) from "found and since destroyed" (stop); the weak
  // reference reads null in both cases.
  bool seen = false;
  std::string last;
};

// Depth-first, ending at the first match; the pointer returned is borrowed, with no reference
// added.
WebKitWebView* find_web_view(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  WebKitWebView* found = nullptr;
  for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
    found = find_web_view(GTK_WIDGET(child->data));
  }
  g_list_free(children);
  return found;
}

// A JSON string of `text` (window titles: no control characters to escape).
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

gboolean look(gpointer data) {
  auto* state = static_cast<State*>(data);
  if (!state->seen) {
    // Before the inspector can be open, the only web view is the main window's.
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != nullptr && !state->seen; item = item->next) {
      if (WebKitWebView* view = find_web_view(GTK_WIDGET(item->data))) {
        g_weak_ref_set(&state->view, view);
        state->seen = true;
      }
    }
    g_list_free(toplevels);
    if (!state->seen) return G_SOURCE_CONTINUE;
  }
  // This takes a strong reference, which the unref below must balance, or the view would never be
  // freed.
  auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&state->view));
  if (view == nullptr) return G_SOURCE_REMOVE;
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
  WebKitWebViewBase* inspector_view = webkit_web_inspector_get_web_view(inspector);
  const bool open = inspector_view != nullptr && gtk_widget_get_mapped(GTK_WIDGET(inspector_view));
  // An inspector view that exists but is unmapped gives open false, attached false, exists true.
  const bool attached = open && webkit_web_inspector_is_attached(inspector);
  const bool exists = inspector_view != nullptr;
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  const char* title =
      GTK_IS_WINDOW(toplevel) ? gtk_window_get_title(GTK_WINDOW(toplevel)) : nullptr;
  g_object_unref(view);
  std::string line = std::string("{\"open\":") + (open ? "true" : "false") +
                     ",\"attached\":" + (attached ? "true" : "false") +
                     ",\"exists\":" + (exists ? "true" : "false") +
                     ",\"title\":" + quoted(title ? title : "") + "}";
  if (line != state->last) {
    std::printf("inspector: %s\n", line.c_str());
    // Stdout is block-buffered on a pipe, so a reader would otherwise get the line late.
    std::fflush(stdout);
    state->last = std::move(line);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

void install_inspector_probe() {
  auto* state = new State{};  // lives as long as the process
  g_weak_ref_init(&state->view, nullptr);
  g_timeout_add(100, look, state);
}

}  // namespace tolvi::e2e
