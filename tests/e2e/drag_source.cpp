// A drag source for the drag-and-drop tests: a small undecorated window that offers the
// files named on the command line as "text/uri-list" (or only a text, with --text) when
// dragged with the first button. The test drives the drag with xdotool; GTK carries it to
// the test shell's web view over XDND like any other application's drag.
//
//   tolvi_drag_source [--at X Y] [--text TEXT] [FILE...]
//
// Prints "ready X Y WIDTH HEIGHT" (the window's screen rectangle) once it is mapped, and
// "drag-end" when a drag finishes.

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum Target : guint { uri_list = 1, plain_text = 2 };

struct Source {
  std::vector<std::string> uris;
  std::string text;
  bool text_only = false;
};

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint info, guint,
                      gpointer user_data) {
  auto* source = static_cast<Source*>(user_data);
  if (info == uri_list) {
    std::vector<gchar*> uris;
    for (auto& uri : source->uris) uris.push_back(uri.data());
    uris.push_back(nullptr);
    gtk_selection_data_set_uris(data, uris.data());
  } else {
    gtk_selection_data_set_text(data, source->text.c_str(), -1);
  }
}

void on_drag_end(GtkWidget*, GdkDragContext*, gpointer) {
  std::printf("drag-end\n");
  std::fflush(stdout);
}

gboolean report_ready(gpointer data) {
  auto* window = GTK_WIDGET(data);
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (gdk_window == nullptr || !gtk_widget_get_mapped(window)) return G_SOURCE_CONTINUE;
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gdk_window, &x, &y);
  std::printf("ready %d %d %d %d\n", x, y, gtk_widget_get_allocated_width(window),
              gtk_widget_get_allocated_height(window));
  std::fflush(stdout);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  Source source;
  int at_x = 0;
  int at_y = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--at") == 0 && i + 2 < argc) {
      at_x = std::atoi(argv[i + 1]);
      at_y = std::atoi(argv[i + 2]);
      i += 2;
    } else if (std::strcmp(argv[i], "--text") == 0 && i + 1 < argc) {
      source.text = argv[++i];
      source.text_only = true;
    } else {
      GError* error = nullptr;
      gchar* uri = g_filename_to_uri(argv[i], nullptr, &error);
      if (uri == nullptr) {
        std::fprintf(stderr, "not an absolute path: %s\n", argv[i]);
        g_clear_error(&error);
        return 2;
      }
      source.uris.emplace_back(uri);
      g_free(uri);
    }
  }
  if (source.text.empty()) {
    for (const auto& uri : source.uris) source.text += uri + "\n";
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "weft drag source");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 80);
  gtk_window_move(GTK_WINDOW(window), at_x, at_y);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("drag me"));
  gtk_container_add(GTK_CONTAINER(window), box);

  std::vector<GtkTargetEntry> targets;
  if (!source.text_only) {
    targets.push_back({const_cast<gchar*>("text/uri-list"), 0, uri_list});
  }
  targets.push_back({const_cast<gchar*>("text/plain"), 0, plain_text});
  targets.push_back({const_cast<gchar*>("UTF8_STRING"), 0, plain_text});
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets.data(), static_cast<gint>(targets.size()),
                      GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), &source);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_drag_end), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  gtk_widget_show_all(window);
  g_timeout_add(50, report_ready, window);
  gtk_main();
  return 0;
}
