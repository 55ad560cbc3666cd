// Menus on the GTK backend, under a display (Xvfb): 10,000 single appends to a submenu of a
// menu bar that a mapped window shows, against the same appends to a submenu that no window
// shows, and the same appends while the submenu is open. After each append the main loop
// runs until it is idle, so that the figure holds the toolkit's own work (layout, drawing)
// and `longest_ms` is the longest time one append kept the main loop from answering.
// Also: opening a bar submenu that holds 10,000 items, and removing that submenu.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/gtk/menus.hpp"
#include "platform/menu.hpp"

namespace {

using tolvi::platform::MenuItemOptions;
using tolvi::platform::MenuKind;
using tolvi::platform::MenuNode;
using Clock = std::chrono::steady_clock;

void drain() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

MenuNode::Ptr item(const std::string& id, const std::string& text,
                   MenuKind kind = MenuKind::normal) {
  MenuItemOptions options;
  options.text = text;
  return MenuNode::make(kind, id, options);
}

// A window showing a bar with one submenu "Items"; nothing when `shown` is false.
struct Bar {
  MenuNode::Ptr menu = MenuNode::make(MenuKind::menu, "bar");
  MenuNode::Ptr submenu = item("items", "Items", MenuKind::submenu);
  GtkWidget* window = nullptr;
  GtkWidget* bar = nullptr;
  GtkAccelGroup* accelerators = nullptr;

  explicit Bar(bool shown) {
    (void)menu->append(submenu);
    if (!shown) return;
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    accelerators = gtk_accel_group_new();
    bar = tolvi::platform::gtk::build_menu_bar(menu, accelerators, {});
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_widget_show_all(window);
    drain();
  }
  ~Bar() {
    if (window != nullptr) gtk_widget_destroy(window);
    if (accelerators != nullptr) g_object_unref(accelerators);
    drain();
  }
  // Opens the submenu as a hover would.
  void open() {
    GList* items = gtk_container_get_children(GTK_CONTAINER(bar));
    gtk_menu_shell_select_item(GTK_MENU_SHELL(bar), GTK_WIDGET(items->data));
    g_list_free(items);
    drain();
  }
};

enum class Where { hidden, on_bar, open };

void appends(benchmark::State& state, Where where) {
  gtk_init_check(nullptr, nullptr);
  const int count = static_cast<int>(state.range(0));
  double longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Bar bar(where != Where::hidden);
    if (where == Where::open) bar.open();
    state.ResumeTiming();
    for (int i = 0; i < count; ++i) {
      const auto start = Clock::now();
      (void)bar.submenu->append(item("i" + std::to_string(i), "Item " + std::to_string(i)));
      drain();
      longest = std::max(longest, std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.PauseTiming();
    bar.submenu.reset();
    state.ResumeTiming();
  }
  state.counters["longest_ms"] = longest * 1000;
}

void BM_AppendsHidden(benchmark::State& state) { appends(state, Where::hidden); }
void BM_AppendsOnTheBar(benchmark::State& state) { appends(state, Where::on_bar); }
void BM_AppendsToAnOpenSubmenu(benchmark::State& state) { appends(state, Where::open); }

BENCHMARK(BM_AppendsHidden)->Arg(400)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AppendsOnTheBar)->Arg(400)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AppendsToAnOpenSubmenu)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

// A submenu of 10,000 items on the bar: opening it, then removing it from the bar.
void BM_OpenAndRemoveALargeSubmenu(benchmark::State& state) {
  gtk_init_check(nullptr, nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    Bar bar(true);
    for (int i = 0; i < 10000; ++i) {
      (void)bar.submenu->append(item("i" + std::to_string(i), "Item " + std::to_string(i)));
    }
    drain();
    state.ResumeTiming();
    auto start = Clock::now();
    bar.open();
    state.counters["open_ms"] =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    start = Clock::now();
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(bar.bar));
    bar.menu->remove(*bar.submenu);
    drain();
    state.counters["remove_ms"] =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
}
BENCHMARK(BM_OpenAndRemoveALargeSubmenu)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
