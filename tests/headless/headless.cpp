/*
 * Plays the windows, pages, tray icons and main loop of an application in memory, with tests
 * acting as the user and the system. Work posted to the loop waits until rounds are run, and
 * HeadlessApplication::run takes a scripted step only when a round finds no task. Window, page and
 * tray events call the callbacks of their setup directly, while the effects of a menu choice are
 * posted. Windows and tray icons enter raw pointers to themselves in the application's lists and
 * erase them on destruction, so the application must outlive them.
 */
#include "headless.hpp"

#include <algorithm>
#include <utility>

namespace tolvi::platform::headless {

// ---- Loop

void Loop::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  posted_.notify_all();
}

// `done` is tested without the mutex held and only after the queue has been drained. If another
// thread makes it true, that thread must also post a task, because the wait below wakes for tasks
// alone.
void Loop::run_until(const std::function<bool()>& done) {
  while (!done()) {
    {
      std::unique_lock lock(mutex_);
      posted_.wait(lock, [this] { return !tasks_.empty(); });
    }
    run_pending();
  }
}

void Loop::drop_pending() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    // The swapped-out tasks are destroyed at the end of the function, after the mutex is released,
    // so a destructor of something they hold may use the loop again.
    dropped.swap(tasks_);
  }
}

std::size_t Loop::pending() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

std::size_t Loop::run_round() {
  std::deque<std::function<void()>> round;
  {
    std::lock_guard lock(mutex_);
    round.swap(tasks_);
  }
  // The mutex is free by now, so a task may post without deadlock.
  for (auto& task : round) task();
  return round.size();
}

// If one queued task posts a second one, the rounds return 1, 1 and 0, and the result is 2. A task
// that keeps posting itself would keep this from returning.
std::size_t Loop::run_pending() {
  std::size_t ran = 0;
  while (const std::size_t round = run_round()) ran += round;
  return ran;
}

// ---- Page

Page::Page(HeadlessApplication& app, std::string window_label, WebViewSetup setup)
    : app_(app), window_label_(std::move(window_label)), setup_(std::move(setup)) {}

void Page::post_message(std::string body) {
  if (!setup_.on_message) return;
  // The answer may come from any thread; it reaches the page on the main thread.
  Loop& loop = app_.main_loop();
  // The answer callback and the task it queues hold the page by raw pointer, so the page must
  // still exist when a late answer arrives.
  setup_.on_message(body, [this, &loop](std::string answer) {
    loop.run_on_main([this, answer = std::move(answer)] { answers.push_back(answer); });
  });
}

std::shared_ptr<SchemeExchange> Page::request(std::string_view scheme, SchemeRequest request) {
  const Scheme* entry = nullptr;
  for (const Scheme& candidate : setup_.schemes) {
    // The search goes on after a match, so the last of several schemes with the same name is used.
    if (candidate.name == scheme) entry = &candidate;
  }
  if (!entry) return nullptr;
  // Shared with the responder, so a late answer still has a place to go when the caller has let go
  // of the exchange.
  auto exchange = std::make_shared<SchemeExchange>();
  exchange->scheme = std::string(scheme);
  // Copied here because the handler call below moves the request away.
  exchange->request = request;
  Loop& loop = app_.main_loop();
  // As a backend does: one hop onto the main thread for an answer given elsewhere.
  entry->handler(std::move(request), [exchange, &loop](SchemeResponse response) {
    exchange->responder_called_on_main_thread = loop.is_main_thread();
    loop.run_on_main([exchange, &loop, response = std::move(response)] {
      exchange->answered_on_main_thread = loop.is_main_thread();
      exchange->response = response;
    });
  });
  return exchange;
}

void Page::commit(std::string url) {
  uri_ = std::move(url);
  // Cleared before the callback, so scripts evaluated while the commit is being reported are kept
  // as the new document's.
  scripts.clear();  // a new document: nothing evaluated in it yet
  if (setup_.on_page_committed) setup_.on_page_committed(uri_);
}

bool Page::navigate(std::string url) {
  // Without a callback every navigation is allowed; a refused one leaves the URL and the recorded
  // scripts untouched.
  if (setup_.allow_navigation && !setup_.allow_navigation(url)) return false;
  commit(std::move(url));
  return true;
}

void Page::drag(const DragEvent& event) {
  if (setup_.on_drag && setup_.options.drag_drop_enabled) setup_.on_drag(event);
}

void Page::extra_button(const ExtraButtonEvent& event) {
  if (setup_.on_extra_button) setup_.on_extra_button(event);
}

// ---- HeadlessWindow

HeadlessWindow::HeadlessWindow(HeadlessApplication& app, WindowSetup setup)
    : options(std::move(setup.options)),
      icon(std::move(setup.icon)),
      title_text(options.title),
      app_(app),
      on_event_(std::move(setup.on_event)),
      page_(app, options.label, std::move(setup.webview)) {
  page_.size_value = {static_cast<std::uint32_t>(options.width),
                      static_cast<std::uint32_t>(options.height)};
  // No frame is added, so both sizes start equal; later changes to one do not reach the other.
  outer_size_value = page_.size_value;
  maximized = options.maximized;
  fullscreen = options.fullscreen;
  app_.windows_.push_back(this);
}

HeadlessWindow::~HeadlessWindow() { std::erase(app_.windows_, this); }

void HeadlessWindow::toggle_maximize() {
  ++maximize_toggles;
  if (options.resizable) maximized = !maximized;
}

void HeadlessWindow::report(const WindowEvent& event) {
  // A copy: the receiver may delete this window while handling the event.
  auto handler = on_event_;
  if (handler) handler(event);
}

// Only reports the wish to close: the window stays as it is unless the receiver acts on the event.
void HeadlessWindow::request_close() {
  if (destroyed) return;
  WindowEvent event;
  event.kind = WindowEvent::Kind::close_requested;
  report(event);
}

void HeadlessWindow::destroy() {
  if (destroyed) return;
  // Set before the report, so a handler that calls destroy() or request_close() again returns at
  // once instead of recursing.
  destroyed = true;
  WindowEvent event;
  event.kind = WindowEvent::Kind::destroyed;
  report(event);  // `this` may be gone after this
}

// ---- HeadlessScreen

std::optional<Monitor> HeadlessScreen::primary_monitor() const {
  if (primary_index >= monitors.size()) return std::nullopt;
  return monitors[primary_index];
}

std::optional<Monitor> HeadlessScreen::monitor_from_point(double x, double y) const {
  for (const Monitor& m : monitors) {
    // The right and bottom edges are excluded: with a monitor at x = 0 that is 1920 wide, x = 1920
    // belongs to a neighbour starting there. Where monitors overlap, the first in the list wins.
    if (x >= m.position.x && y >= m.position.y && x < m.position.x + double(m.size.width) &&
        y < m.position.y + double(m.size.height)) {
      return m;
    }
  }
  return std::nullopt;
}

// ---- HeadlessTrayIcon

HeadlessTrayIcon::HeadlessTrayIcon(HeadlessApplication& app, TrayIconSetup setup)
    : state(std::move(setup)), app_(app) {
  app_.tray_icons_.push_back(this);
}

HeadlessTrayIcon::~HeadlessTrayIcon() { std::erase(app_.tray_icons_, this); }

// Like the other setters, it counts the call even when the new value equals the old one.
void HeadlessTrayIcon::set_icon(support::Image icon) {
  state.icon = std::move(icon);
  ++icon_changes;
}

void HeadlessTrayIcon::set_title(std::string title) {
  state.title = std::move(title);
  ++title_changes;
}

void HeadlessTrayIcon::set_tooltip(TrayToolTip tooltip) {
  state.tooltip = std::move(tooltip);
  ++tooltip_changes;
}

void HeadlessTrayIcon::set_status(TrayStatus status) {
  state.status = status;
  ++status_changes;
}

void HeadlessTrayIcon::set_item_is_menu(bool item_is_menu) {
  state.item_is_menu = item_is_menu;
  ++item_is_menu_changes;
}

void HeadlessTrayIcon::set_menu(MenuNode::Ptr menu) {
  state.menu = std::move(menu);
  ++menu_changes;
}

// Each callback is copied first: the receiver may remove the icon while handling it.
void HeadlessTrayIcon::activate(int x, int y) {
  if (auto call = state.on_activate) call(x, y);
}

void HeadlessTrayIcon::secondary_activate(int x, int y) {
  if (auto call = state.on_secondary_activate) call(x, y);
}

void HeadlessTrayIcon::context_menu(int x, int y) {
  if (auto call = state.on_context_menu) call(x, y);
}

void HeadlessTrayIcon::scroll(int delta, ScrollOrientation orientation) {
  if (auto call = state.on_scroll) call(delta, orientation);
}

// As a tray host's choice reaches the GTK backend: as a choice in a menu bar, for the window
// that has the focus (or else the first).
bool HeadlessTrayIcon::choose(const std::string& menu_item_id) {
  if (!state.menu) return false;
  MenuNode::Ptr item = state.menu->find(menu_item_id);
  // The root of the menu is not an item to choose, and without a window there is nothing to act
  // on.
  if (!item || item == state.menu || app_.windows_.empty()) return false;
  HeadlessWindow* target = app_.windows_.front();
  // There is no break, so among several windows marked focused the newest is taken. Windows start
  // out focused, so a test with two of them must clear the flag on the other.
  for (HeadlessWindow* window : app_.windows_) {
    if (window->focused) target = window;
  }
  return app_.choose(item, target->label());
}

// ---- HeadlessApplication

HeadlessApplication::HeadlessApplication(ApplicationSetup setup) : setup_(std::move(setup)) {}

HeadlessApplication::~HeadlessApplication() {
  // Tasks and steps never run may hold windows, which leave `windows_` as they go: they go
  // while it is still there.
  loop_.drop_pending();
  steps_.clear();
}

std::function<std::expected<std::unique_ptr<Application>, std::string>(ApplicationSetup)>
HeadlessApplication::factory(std::function<void(HeadlessApplication&)> created) {
  return [created = std::move(created)](
             ApplicationSetup setup) -> std::expected<std::unique_ptr<Application>, std::string> {
    auto app = std::make_unique<HeadlessApplication>(std::move(setup));
    // The reference given to `created` stays valid after the return, since only the owning pointer
    // moves, not the application.
    if (created) created(*app);
    return app;
  };
}

std::unique_ptr<TrayIcon> HeadlessApplication::create_tray_icon(TrayIconSetup setup) {
  return std::make_unique<HeadlessTrayIcon>(*this, std::move(setup));
}

std::expected<std::unique_ptr<Window>, std::string> HeadlessApplication::create_window(
    WindowSetup setup) {
  if (!creation_error.empty()) return std::unexpected(creation_error);
  ++windows_created;
  return std::make_unique<HeadlessWindow>(*this, std::move(setup));
}

int HeadlessApplication::run() {
  // The exit code is looked at between rounds, so the remaining tasks of a round still run after
  // one of them calls exit().
  while (!exit_code) {
    if (loop_.run_round() > 0) continue;
    if (steps_.empty()) break;
    auto step = std::move(steps_.front());
    // Removed before it runs, so the step can queue further steps with then().
    steps_.pop_front();
    step();
  }
  return exit_code.value_or(-1);
}

void HeadlessApplication::terminate() {
  if (setup_.on_terminate) setup_.on_terminate();
}

bool HeadlessApplication::choose_menu_item(std::string_view window_label, std::string_view id) {
  HeadlessWindow* chosen_in = window(window_label);
  if (!chosen_in) return false;
  // A window's own menu hides the application's completely: an item missing from it is not looked
  // up elsewhere. Of the application menus, the last installed counts.
  MenuNode::Ptr menu =
      chosen_in->own_menu ? chosen_in->own_menu : (menus.empty() ? nullptr : menus.back());
  return choose(menu ? menu->find(id) : nullptr, window_label);
}

bool HeadlessApplication::choose(const MenuNode::Ptr& item, std::string_view window_label) {
  if (!item || item->holds_children() || item->kind() == MenuKind::separator) return false;
  switch (item->kind()) {
    case MenuKind::predefined:
      if (item->predefined() == Predefined::quit) {
        loop_.post([this] { terminate(); });
      } else if (item->predefined() == Predefined::close_window) {
        loop_.post([this, label = std::string(window_label)] {
          // Looked up again when the task runs, because the window may be gone by then; in that
          // case nothing happens.
          if (auto* target = window(label)) target->request_close();
        });
      }
      return true;
    case MenuKind::check:
      // Toggled at once, while on_menu is only posted, so the handler already finds the new state:
      // choosing an unchecked item reports it as checked.
      item->set_checked(!item->checked());
      [[fallthrough]];
    default:
      loop_.post([this, id = item->id()] {
        if (setup_.on_menu) setup_.on_menu(id);
      });
      return true;
  }
}

// With duplicate labels the oldest window is found. A window marked destroyed is still found until
// its object is deleted.
HeadlessWindow* HeadlessApplication::window(std::string_view label) const {
  for (HeadlessWindow* window : windows_) {
    if (window->label() == label) return window;
  }
  return nullptr;
}

HeadlessTrayIcon* HeadlessApplication::tray_icon(std::string_view id) const {
  for (HeadlessTrayIcon* icon : tray_icons_) {
    if (icon->state.id == id) return icon;
  }
  return nullptr;
}

}  // namespace tolvi::platform::headless
