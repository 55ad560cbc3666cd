// Menus on the GTK backend, under a display (Xvfb): 10,000 single appends to a submenu of a
// menu bar that a mapped window shows, against the same appends to a submenu that no window
// shows, and the same appends while the submenu is open. After each append the main loop
// runs until it is idle, so that the figure holds the toolkit's own work (layout, drawing)
// and `longest_ms` is the longest time one append kept the main loop from answering.
// BM_AppendsShownVsHidden runs the hidden and the shown appends in turn, `rounds` times, and
// reports the median of each and `ratio`, shown over hidden (the goal: at most 2).
// Also: opening a bar submenu that holds 10,000 items, closing it, opening it again, and
// removing that submenu (`*_ms`, and `*_longest_iteration_ms`: the longest main-loop block
// each took), a key binding of an item in
// a submenu never opened, and setting a large icon on an item of a shown menu.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/gtk/menus.hpp"
#include "platform/menu.hpp"

namespace {

using tolvi::platform::MenuItemOptions;
using tolvi::platform::MenuKind;
using tolvi::platform::MenuNode;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void drain() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// Runs the main loop until it is idle; the longest single iteration, in milliseconds.
double drain_longest() {
  double longest = 0;
  while (gtk_events_pending()) {
    const auto start = Clock::now();
    gtk_main_iteration_do(FALSE);
    longest = std::max(longest, ms_since(start));
  }
  return longest;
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
    gtk_window_add_accel_group(GTK_WINDOW(window), accelerators);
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
  // Appends `count` items to the submenu, one call each.
  void fill(int count) {
    for (int i = 0; i < count; ++i) {
      (void)submenu->append(item("i" + std::to_string(i), "Item " + std::to_string(i)));
    }
  }
  // Opens the submenu as a hover would; the longest main-loop iteration that took, in ms
  // (the selection itself included, which pops the submenu up).
  double open() {
    const auto start = Clock::now();
    GList* items = gtk_container_get_children(GTK_CONTAINER(bar));
    gtk_menu_shell_select_item(GTK_MENU_SHELL(bar), GTK_WIDGET(items->data));
    g_list_free(items);
    const double selected = ms_since(start);
    return std::max(selected, drain_longest());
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
    if (where == Where::open) (void)bar.open();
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

// `count` single appends, each followed by the main loop running until idle: the seconds
// they take, and the longest one.
struct AppendRun {
  double total = 0;
  double longest = 0;
};
AppendRun run_appends(Where where, int count) {
  Bar bar(where != Where::hidden);
  if (where == Where::open) (void)bar.open();
  AppendRun run;
  const auto begin = Clock::now();
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    (void)bar.submenu->append(item("i" + std::to_string(i), "Item " + std::to_string(i)));
    drain();
    run.longest =
        std::max(run.longest, std::chrono::duration<double>(Clock::now() - start).count());
  }
  run.total = std::chrono::duration<double>(Clock::now() - begin).count();
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_AppendsShownVsHidden(benchmark::State& state) {
  gtk_init_check(nullptr, nullptr);
  const int count = static_cast<int>(state.range(0));
  constexpr int rounds = 5;
  std::vector<double> hidden;
  std::vector<double> shown;
  double longest = 0;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      hidden.push_back(run_appends(Where::hidden, count).total);
      const AppendRun run = run_appends(Where::on_bar, count);
      shown.push_back(run.total);
      longest = std::max(longest, run.longest);
    }
  }
  state.counters["hidden_ms"] = median(hidden) * 1000;
  state.counters["shown_ms"] = median(shown) * 1000;
  state.counters["ratio"] = median(shown) / median(hidden);
  state.counters["shown_longest_ms"] = longest * 1000;
}
BENCHMARK(BM_AppendsShownVsHidden)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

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
    bar.fill(10000);
    drain();
    state.ResumeTiming();
    auto start = Clock::now();
    state.counters["open_longest_iteration_ms"] = bar.open();
    state.counters["open_ms"] = ms_since(start);
    start = Clock::now();
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(bar.bar));
    drain();
    state.counters["close_ms"] = ms_since(start);
    start = Clock::now();
    state.counters["reopen_longest_iteration_ms"] = bar.open();
    state.counters["reopen_ms"] = ms_since(start);
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(bar.bar));
    drain();
    start = Clock::now();
    bar.menu->remove(*bar.submenu);
    const double removed = ms_since(start);
    const double longest = drain_longest();
    state.counters["remove_call_ms"] = removed;
    state.counters["remove_longest_iteration_ms"] = longest;
    state.counters["remove_ms"] = ms_since(start);
  }
}
BENCHMARK(BM_OpenAndRemoveALargeSubmenu)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same submenu removed without having been opened.
void BM_RemoveAnUnopenedLargeSubmenu(benchmark::State& state) {
  gtk_init_check(nullptr, nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    Bar bar(true);
    bar.fill(10000);
    drain();
    state.ResumeTiming();
    const auto start = Clock::now();
    bar.menu->remove(*bar.submenu);
    drain();
    state.counters["remove_ms"] = ms_since(start);
  }
}
BENCHMARK(BM_RemoveAnUnopenedLargeSubmenu)->Unit(benchmark::kMillisecond)->Iterations(1);

// Ctrl+K bound to the last of 10,000 items of a submenu that was never opened: the key press
// reaches the item (`activated` = 1) and the time the press takes.
void BM_KeyOfAnItemNeverShown(benchmark::State& state) {
  gtk_init_check(nullptr, nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    Bar bar(true);
    bar.fill(10000);
    tolvi::platform::Accelerator key;
    key.command = true;
    key.key = "k";
    bar.submenu->children().back()->set_accelerator(key);
    drain();
    state.ResumeTiming();
    const auto start = Clock::now();
    const gboolean activated =
        gtk_accel_groups_activate(G_OBJECT(bar.window), GDK_KEY_k, GDK_CONTROL_MASK);
    state.counters["press_ms"] = ms_since(start);
    state.counters["activated"] = activated ? 1 : 0;
  }
}
BENCHMARK(BM_KeyOfAnItemNeverShown)->Unit(benchmark::kMillisecond)->Iterations(1);

// An icon set on an item of the open submenu: the call, and the longest main-loop block until
// the menu shows it. 256 x 256 is the largest icon the menu group puts in a menu (larger ones
// are scaled down on its image loader's worker, commands::max_icon_side); 8192 x 8192 shows
// what a menu would cost the main thread without that bound.
void BM_LargeIconOnAShownItem(benchmark::State& state) {
  gtk_init_check(nullptr, nullptr);
  const auto side = static_cast<std::uint32_t>(state.range(0));
  const auto icon =
      tolvi::support::Image::from_rgba(side, side, std::vector<std::uint8_t>(side * side * 4, 200));
  for (auto _ : state) {
    state.PauseTiming();
    Bar bar(true);
    bar.fill(10);
    (void)bar.open();
    auto pictured = item("pictured", "P", MenuKind::icon);
    (void)bar.submenu->append(pictured);
    drain();
    state.ResumeTiming();
    const auto start = Clock::now();
    pictured->set_icon(*icon);
    state.counters["set_icon_ms"] = ms_since(start);
    state.counters["longest_iteration_ms"] = std::max(ms_since(start), drain_longest());
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(bar.bar));
    drain();
  }
}
BENCHMARK(BM_LargeIconOnAShownItem)
    ->Arg(256)
    ->Arg(8192)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
