#include "platform/gtk/window.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>
#include <variant>

#include "bridge/app_scheme.hpp"
#include "bridge/drag.hpp"
#include "bridge/host.hpp"
#include "context/window_config.hpp"
#include "platform/gtk/application.hpp"
#include "platform/gtk/failure_pages.hpp"
#include "platform/gtk/menu_bar.hpp"
#include "platform/gtk/page_recovery.hpp"
#include "platform/gtk/policies.hpp"
#include "platform/gtk/screen.hpp"

// How the window fields of the record map onto GTK (the web-view fields: webview.cpp):
//   title, width/height (of the web view area, below the menu bar), minWidth/minHeight (the
//   web view's size request, which GTK also hands to the window manager), maxWidth/maxHeight
//   (geometry hints), x/y, center, preventOverflow (the default size is kept inside the
//   monitor's work area), resizable, maximizable/minimizable/closable (window-manager
//   functions; closable also sets "deletable"), fullscreen, focus (focus on map), focusable
//   (accept focus), maximized, visible, decorations, alwaysOnTop/alwaysOnBottom (keep
//   above/below), visibleOnAllWorkspaces (stick), skipTaskbar, windowClassname (WM_CLASS),
//   theme (the dark-theme preference), parent (transient for), backgroundColor (window CSS),
//   transparent (RGBA visual).
// With no GTK equivalent on X11: contentProtected (no capture exclusion), titleBarStyle
// transparent/overlay and hiddenTitle (the window manager draws the title bar),
// trafficLightPosition, tabbingIdentifier, acceptFirstMouse (X11 always delivers the
// first click), shadow (drawn by the window manager or compositor), windowEffects, and the
// mobile-only activity and scene names.

namespace tolvi::platform::gtk {
namespace {

WindowEvent event_of(WindowEvent::Kind kind) {
  WindowEvent event;
  event.kind = kind;
  return event;
}

std::uint32_t physical(int logical, int scale) {
  return logical <= 0 ? 0u
                      : static_cast<std::uint32_t>(logical) * static_cast<std::uint32_t>(scale);
}

int logical(double value) { return static_cast<int>(std::lround(value)); }

bool names_dark(const char* theme_name) {
  if (!theme_name) return false;
  std::string name(theme_name);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name.find("dark") != std::string::npos;
}

std::string start_uri(const context::WindowConfig& config) {
  if (const support::Url* url = config.url.external_url()) return url->href();
  return std::visit(
      [](const auto& url) -> std::string {
        using T = std::decay_t<decltype(url)>;
        if constexpr (std::is_same_v<T, context::AppPath>) {
          std::string_view path = url.path;
          while (!path.empty() && path.front() == '/') path.remove_prefix(1);
          return "weft://localhost/" + std::string(path);
        } else {
          return url.url.href();
        }
      },
      config.url);
}

GdkPixbuf* pixbuf_from(const WindowIcon& icon) {
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() < std::size_t{icon.width} * icon.height * 4) {
    return nullptr;
  }
  GBytes* bytes = g_bytes_new(icon.rgba.data(), std::size_t{icon.width} * icon.height * 4);
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width) * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

void apply_background(GtkWidget* window, const context::WindowConfig& config) {
  if (config.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
      gtk_widget_set_visual(window, visual);
    }
    gtk_widget_set_app_paintable(window, TRUE);
    return;
  }
  if (!config.background_color) return;
  const auto& c = *config.background_color;
  char css[96];
  g_snprintf(css, sizeof css, "window { background-color: rgba(%u,%u,%u,%.4f); }", unsigned{c.r},
             unsigned{c.g}, unsigned{c.b}, c.a / 255.0);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

}  // namespace

Theme current_theme(GtkSettings* settings) {
  gboolean prefer_dark = FALSE;
  gchar* theme_name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &theme_name, nullptr);
  const bool dark = prefer_dark || names_dark(theme_name);
  g_free(theme_name);
  return dark ? Theme::dark : Theme::light;
}

NativeWindow::NativeWindow(NativeApplication& app, std::string label, WindowSetup setup)
    : app_(app), label_(std::move(label)), setup_(std::move(setup)) {}

std::expected<std::unique_ptr<NativeWindow>, std::string> NativeWindow::create(
    NativeApplication& app, WebKitWebContext* web_context, WindowSetup setup) {
  if (!setup.config) return std::unexpected("no window configuration given");
  const context::WindowConfig& config = *setup.config;
  std::unique_ptr<NativeWindow> self(new NativeWindow(app, config.label, std::move(setup)));
  NativeWindow& w = *self;

  w.window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref(w.window_);
  GtkWindow* window = GTK_WINDOW(w.window_);
  gtk_window_set_title(window, config.title.c_str());
  if (GdkPixbuf* icon = pixbuf_from(w.setup_.icon)) {
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  }
  apply_background(w.window_, config);

  w.accelerators_ = gtk_accel_group_new();
  gtk_window_add_accel_group(window, w.accelerators_);
  w.box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window), w.box_);
  w.set_menu(app.menu());

  w.webview_ = std::make_unique<NativeWebView>(web_context, config, std::move(w.setup_.webview));
  GtkWidget* view = w.webview_->widget();
  gtk_box_pack_end(GTK_BOX(w.box_), view, TRUE, TRUE, 0);

  // Sizes are those of the web view area; the menu bar sits above it.
  const int bar = w.menu_bar_height();
  int width = logical(config.width);
  int height = logical(config.height);
  if (config.min_width || config.min_height) {
    gtk_widget_set_size_request(view, config.min_width ? logical(*config.min_width) : -1,
                                config.min_height ? logical(*config.min_height) : -1);
  }
  if (config.max_width || config.max_height) {
    GdkGeometry geometry{};
    geometry.max_width = config.max_width ? logical(*config.max_width) : G_MAXSHORT;
    geometry.max_height = config.max_height ? logical(*config.max_height) + bar : G_MAXSHORT;
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MAX_SIZE);
    if (config.max_width) width = std::min(width, logical(*config.max_width));
    if (config.max_height) height = std::min(height, logical(*config.max_height));
  }
  if (config.min_width) width = std::max(width, logical(*config.min_width));
  if (config.min_height) height = std::max(height, logical(*config.min_height));
  if (config.prevent_overflow) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) {
      monitor = gdk_display_get_monitor(display, 0);
    }
    if (monitor) {
      GdkRectangle area{};
      gdk_monitor_get_workarea(monitor, &area);
      context::PreventOverflowMargin margin;
      if (const auto* given =
              std::get_if<context::PreventOverflowMargin>(&*config.prevent_overflow)) {
        margin = *given;
      }
      const bool on = !std::holds_alternative<bool>(*config.prevent_overflow) ||
                      std::get<bool>(*config.prevent_overflow);
      if (on) {
        width = std::min(width, area.width - static_cast<int>(margin.width));
        height = std::min(height, area.height - static_cast<int>(margin.height) - bar);
      }
    }
  }
  gtk_window_set_default_size(window, width, height + bar);
  gtk_window_set_resizable(window, config.resizable);
  w.maximizable_ = config.maximizable;
  w.minimizable_ = config.minimizable;
  w.closable_ = config.closable;
  gtk_window_set_deletable(window, config.closable);

  if (config.x && config.y) {
    gtk_window_move(window, logical(*config.x), logical(*config.y));
  } else if (config.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_keep_above(window, config.always_on_top);
  gtk_window_set_keep_below(window, config.always_on_bottom);
  w.always_on_top_ = config.always_on_top;
  if (config.visible_on_all_workspaces) gtk_window_stick(window);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, config.skip_taskbar);
  gtk_window_set_accept_focus(window, config.focusable);
  gtk_window_set_focus_on_map(window, config.focus && config.focusable);
  if (config.window_classname) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_window_set_wmclass(window, config.window_classname->c_str(),
                           config.window_classname->c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  if (config.parent) {
    if (GtkWindow* parent = app.find_gtk_window(*config.parent)) {
      gtk_window_set_transient_for(window, parent);
    }
  }
  w.settings_ = gtk_widget_get_settings(w.window_);
  g_object_ref(w.settings_);
  if (config.theme) {
    g_object_set(w.settings_, "gtk-application-prefer-dark-theme",
                 *config.theme == context::Theme::dark ? TRUE : FALSE, nullptr);
  }
  w.theme_ = current_theme(w.settings_);
  w.scale_ = gtk_widget_get_scale_factor(w.window_);
  w.last_inner_size_ = {physical(width, w.scale_), physical(height, w.scale_)};

  g_signal_connect(w.window_, "delete-event", G_CALLBACK(&NativeWindow::on_delete), &w);
  g_signal_connect(w.window_, "destroy", G_CALLBACK(&NativeWindow::on_destroy), &w);
  g_signal_connect(w.window_, "configure-event", G_CALLBACK(&NativeWindow::on_configure), &w);
  g_signal_connect(w.window_, "window-state-event", G_CALLBACK(&NativeWindow::on_window_state), &w);
  g_signal_connect(w.window_, "notify::is-active", G_CALLBACK(&NativeWindow::on_active), &w);
  g_signal_connect(w.window_, "notify::scale-factor", G_CALLBACK(&NativeWindow::on_scale), &w);
  g_signal_connect(w.window_, "realize", G_CALLBACK(&NativeWindow::on_realize), &w);
  g_signal_connect(w.window_, "key-press-event", G_CALLBACK(&NativeWindow::on_key_press), &w);
  g_signal_connect(view, "size-allocate", G_CALLBACK(&NativeWindow::on_view_allocate), &w);
  g_signal_connect(w.settings_, "notify::gtk-application-prefer-dark-theme",
                   G_CALLBACK(&NativeWindow::on_theme), &w);
  g_signal_connect(w.settings_, "notify::gtk-theme-name", G_CALLBACK(&NativeWindow::on_theme), &w);

  if (w.setup_.host) {
    PolicyHooks hooks;
    hooks.drag_drop_enabled = config.drag_drop_enabled;
    if (const support::Url* url = config.url.external_url()) {
      hooks.window_origin = bridge::window_origin(*url);
    } else if (const auto* custom = std::get_if<context::CustomUrl>(&config.url)) {
      hooks.window_origin = bridge::window_origin(custom->url);
    } else {
      hooks.window_origin = "weft://localhost";
    }
    bridge::Host* host = w.setup_.host;
    hooks.on_drag = [host, label = w.label_](const bridge::DragEvent& event) {
      bridge::emit_drag_event(host->events(), label, event);
    };
    install_policies(w.webview_->view(), window, std::move(hooks));
  }
  // Failed loads and ended content processes: pages of our own in the window's colours.
  PageStyle failure_style{.product_name = app.application_name(),
                          .icon_uri = icon_data_uri(w.setup_.icon)};
  if (config.background_color && !config.transparent) {
    const auto& c = *config.background_color;
    failure_style.background = {c.r, c.g, c.b};
  }
  install_page_recovery(w.webview_->view(), std::move(failure_style), app.settings().recovery);

  if (config.maximized) gtk_window_maximize(window);
  if (config.fullscreen) gtk_window_fullscreen(window);
  gtk_widget_show_all(w.box_);
  gtk_widget_grab_focus(view);  // keyboard input goes to the page
  if (config.visible) {
    gtk_widget_show(w.window_);
    if (config.focus && config.focusable) gtk_window_present(window);
  }
  webkit_web_view_load_uri(w.webview_->view(), start_uri(config).c_str());
  app.add_window(&w);
  return self;
}

NativeWindow::~NativeWindow() {
  app_.remove_window(this);
  g_signal_handlers_disconnect_by_data(settings_, this);
  g_object_unref(settings_);
  g_signal_handlers_disconnect_by_data(window_, this);
  if (webview_) g_signal_handlers_disconnect_by_data(webview_->widget(), this);
  if (!destroyed_) gtk_widget_destroy(window_);
  webview_.reset();
  g_object_unref(accelerators_);
  g_object_unref(window_);
}

void NativeWindow::emit(const WindowEvent& event) {
  // A copy: the receiver may delete this window while handling the event.
  auto handler = setup_.on_event;
  if (handler) handler(event);
}

int NativeWindow::menu_bar_height() const {
  if (!menu_bar_) return 0;
  int minimum = 0;
  int natural = 0;
  gtk_widget_get_preferred_height(menu_bar_, &minimum, &natural);
  return natural;
}

void NativeWindow::set_menu(const MenuBar& menu) {
  if (menu_bar_) {
    gtk_widget_destroy(menu_bar_);
    menu_bar_ = nullptr;
  }
  if (menu.submenus.empty()) return;
  menu_bar_ = build_menu_bar(menu, accelerators_,
                             [this](const MenuItem& item) { app_.perform(item, this); });
  // The bar keeps the theme's own background (the window's is the page background).
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, "menubar { background-color: @theme_bg_color; }", -1,
                                  nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(menu_bar_),
                                 GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
  gtk_box_pack_start(GTK_BOX(box_), menu_bar_, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(box_), menu_bar_, 0);
  // Shown at once, so that its height is known when the window is sized.
  gtk_widget_show_all(menu_bar_);
}

void NativeWindow::apply_functions() {
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  if (!gdk_window) return;
  if (maximizable_ && minimizable_ && closable_) {
    gdk_window_set_functions(gdk_window, GDK_FUNC_ALL);
    return;
  }
  int functions = GDK_FUNC_MOVE;
  if (gtk_window_get_resizable(GTK_WINDOW(window_))) functions |= GDK_FUNC_RESIZE;
  if (minimizable_) functions |= GDK_FUNC_MINIMIZE;
  if (maximizable_) functions |= GDK_FUNC_MAXIMIZE;
  if (closable_) functions |= GDK_FUNC_CLOSE;
  gdk_window_set_functions(gdk_window, static_cast<GdkWMFunction>(functions));
}

std::string NativeWindow::title() const {
  const char* title = gtk_window_get_title(GTK_WINDOW(window_));
  return title ? title : "";
}

void NativeWindow::set_title(const std::string& title) {
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
}

PhysicalSize NativeWindow::inner_size() const { return webview_->size(); }

PhysicalSize NativeWindow::outer_size() const {
  const int scale = gtk_widget_get_scale_factor(window_);
  if (GdkWindow* gdk_window = gtk_widget_get_window(window_)) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk_window, &frame);
    return {physical(frame.width, scale), physical(frame.height, scale)};
  }
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  return {physical(width, scale), physical(height, scale)};
}

PhysicalPosition NativeWindow::inner_position() const {
  const int scale = gtk_widget_get_scale_factor(window_);
  int x = 0;
  int y = 0;
  if (GdkWindow* gdk_window = gtk_widget_get_window(window_)) {
    gdk_window_get_origin(gdk_window, &x, &y);
  }
  const PhysicalPosition offset = webview_->position();
  return {x * scale + offset.x, y * scale + offset.y};
}

PhysicalPosition NativeWindow::outer_position() const {
  const int scale = gtk_widget_get_scale_factor(window_);
  if (GdkWindow* gdk_window = gtk_widget_get_window(window_)) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk_window, &frame);
    return {frame.x * scale, frame.y * scale};
  }
  int x = 0;
  int y = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  return {x * scale, y * scale};
}

double NativeWindow::scale_factor() const { return gtk_widget_get_scale_factor(window_); }

Theme NativeWindow::theme() const { return current_theme(settings_); }

bool NativeWindow::is_fullscreen() const { return state_ & GDK_WINDOW_STATE_FULLSCREEN; }
bool NativeWindow::is_maximized() const { return state_ & GDK_WINDOW_STATE_MAXIMIZED; }
bool NativeWindow::is_minimized() const { return state_ & GDK_WINDOW_STATE_ICONIFIED; }
bool NativeWindow::is_focused() const { return gtk_window_is_active(GTK_WINDOW(window_)); }
bool NativeWindow::is_decorated() const { return gtk_window_get_decorated(GTK_WINDOW(window_)); }
bool NativeWindow::is_resizable() const { return gtk_window_get_resizable(GTK_WINDOW(window_)); }
bool NativeWindow::is_visible() const { return gtk_widget_get_visible(window_); }
bool NativeWindow::is_enabled() const { return gtk_widget_get_sensitive(window_); }

std::optional<Monitor> NativeWindow::current_monitor() const {
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  if (!gdk_window) return std::nullopt;
  GdkMonitor* monitor =
      gdk_display_get_monitor_at_window(gtk_widget_get_display(window_), gdk_window);
  if (!monitor) return std::nullopt;
  // GDK answers with the nearest monitor even for a window that overlaps none of them.
  GdkRectangle frame;
  GdkRectangle area;
  gdk_window_get_frame_extents(gdk_window, &frame);
  gdk_monitor_get_geometry(monitor, &area);
  if (!gdk_rectangle_intersect(&frame, &area, nullptr)) return std::nullopt;
  return describe_monitor(monitor);
}

void NativeWindow::toggle_maximize() {
  if (!is_resizable()) return;
  if (is_maximized()) {
    gtk_window_unmaximize(GTK_WINDOW(window_));
  } else {
    gtk_window_maximize(GTK_WINDOW(window_));
  }
}

void NativeWindow::request_close() {
  if (!destroyed_) emit(event_of(WindowEvent::Kind::close_requested));
}

void NativeWindow::destroy() {
  if (!destroyed_) gtk_widget_destroy(window_);
}

void NativeWindow::minimize() { gtk_window_iconify(GTK_WINDOW(window_)); }

void NativeWindow::toggle_fullscreen() {
  if (is_fullscreen()) {
    gtk_window_unfullscreen(GTK_WINDOW(window_));
  } else {
    gtk_window_fullscreen(GTK_WINDOW(window_));
  }
}

void NativeWindow::show_and_raise() {
  gtk_window_deiconify(GTK_WINDOW(window_));
  gtk_window_present(GTK_WINDOW(window_));
}

gboolean NativeWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  // The window never closes by itself: the close request decides.
  static_cast<NativeWindow*>(self)->request_close();
  return TRUE;
}

void NativeWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  self->destroyed_ = true;
  self->emit(event_of(WindowEvent::Kind::destroyed));  // `self` may be gone after this
}

gboolean NativeWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  const PhysicalPosition position = self->outer_position();
  if (self->last_position_ != position) {
    const bool first = !self->last_position_;
    self->last_position_ = position;
    if (first) return FALSE;
    WindowEvent event = event_of(WindowEvent::Kind::moved);
    event.position = position;
    self->emit(event);
  }
  return FALSE;
}

gboolean NativeWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  self->state_ = event->new_window_state;
  self->always_on_top_ = event->new_window_state & GDK_WINDOW_STATE_ABOVE;
  return FALSE;
}

void NativeWindow::on_view_allocate(GtkWidget*, GdkRectangle*, gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  const PhysicalSize size = self->webview_->size();
  if (size == self->last_inner_size_ || size.width <= 1 || size.height <= 1) return;
  self->last_inner_size_ = size;
  WindowEvent event = event_of(WindowEvent::Kind::resized);
  event.size = size;
  self->emit(event);
}

void NativeWindow::on_active(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  const bool active = gtk_window_is_active(GTK_WINDOW(self->window_));
  if (active == self->active_) return;
  self->active_ = active;
  self->emit(event_of(active ? WindowEvent::Kind::focused : WindowEvent::Kind::blurred));
}

void NativeWindow::on_scale(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  const int scale = gtk_widget_get_scale_factor(self->window_);
  if (scale == self->scale_) return;
  self->scale_ = scale;
  WindowEvent event = event_of(WindowEvent::Kind::scale_factor_changed);
  event.size = self->webview_->size();
  event.scale_factor = scale;
  self->emit(event);
}

void NativeWindow::on_theme(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  const Theme theme = current_theme(self->settings_);
  if (theme == self->theme_) return;
  self->theme_ = theme;
  WindowEvent event = event_of(WindowEvent::Kind::theme_changed);
  event.theme = theme;
  self->emit(event);
}

gboolean NativeWindow::on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  // A key chord goes to the page before the menu's key bindings, as key equivalents do
  // on macOS: the page sees its keydown and may handle it. WebKit answers the event later;
  // one the page leaves alone comes back to this window and then reaches the menu.
  auto* self = static_cast<NativeWindow*>(data);
  constexpr int chord = GDK_CONTROL_MASK | GDK_SUPER_MASK | GDK_MOD1_MASK;
  if (!(event->state & chord) || self->offering_key_) return FALSE;
  GtkWidget* view = self->webview_->widget();
  if (gtk_window_get_focus(GTK_WINDOW(self->window_)) != view) return FALSE;
  self->offering_key_ = true;
  const gboolean taken = gtk_widget_event(view, reinterpret_cast<GdkEvent*>(event));
  self->offering_key_ = false;
  return taken;
}

void NativeWindow::on_realize(GtkWidget*, gpointer data) {
  static_cast<NativeWindow*>(data)->apply_functions();
}

}  // namespace tolvi::platform::gtk
