#include "platform/gtk/window.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "platform/gtk/application.hpp"
#include "platform/gtk/failure_pages.hpp"
#include "platform/gtk/menus.hpp"
#include "platform/gtk/page_recovery.hpp"
#include "platform/gtk/pixbuf.hpp"
#include "platform/gtk/policies.hpp"
#include "platform/gtk/screen.hpp"
#include "support/text.hpp"

// How the window options map onto GTK (the web-view options: webview.cpp):
//   title, width/height (of the web view area, below the menu bar), min_width/min_height (the
//   web view's size request, which GTK also hands to the window manager), max_width/max_height
//   (geometry hints), x/y, center, prevent_overflow_margin (the default size is kept inside
//   the primary monitor's work area), resizable, maximizable/minimizable/closable
//   (window-manager functions; closable also sets "deletable"), fullscreen, focus (focus on
//   map), focusable (accept focus), maximized, visible, decorations,
//   always_on_top/always_on_bottom (keep above/below), visible_on_all_workspaces (stick),
//   skip_taskbar, window_classname (WM_CLASS), theme (the dark-theme preference), parent
//   (transient for), background_color (window CSS), transparent (RGBA visual).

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
  return theme_name && support::ascii_lowercase(theme_name).find("dark") != std::string::npos;
}

void apply_background(GtkWidget* window, const WindowOptions& options) {
  if (options.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
      gtk_widget_set_visual(window, visual);
    }
    gtk_widget_set_app_paintable(window, TRUE);
    return;
  }
  if (!options.background_color) return;
  const Color& c = *options.background_color;
  char css[96];
  g_snprintf(css, sizeof css, "window { background-color: rgba(%u,%u,%u,%.4f); }", unsigned{c.r},
             unsigned{c.g}, unsigned{c.b}, c.a / 255.0);
  auto provider = adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                 GTK_STYLE_PROVIDER(provider.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// The work area of the primary monitor (the first one when the X server names none).
std::optional<GdkRectangle> primary_work_area() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  if (!monitor) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return area;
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

NativeWindow::NativeWindow(NativeApplication& app, WindowSetup setup)
    : app_(app), options_(std::move(setup.options)), on_event_(std::move(setup.on_event)) {}

std::expected<std::unique_ptr<NativeWindow>, std::string> NativeWindow::create(
    NativeApplication& app, WebKitWebContext* web_context, WindowSetup setup) {
  support::Image icon = std::move(setup.icon);
  WebViewSetup webview = std::move(setup.webview);
  std::unique_ptr<NativeWindow> self(new NativeWindow(app, std::move(setup)));
  self->build_widgets(web_context, icon, std::move(webview));
  self->apply_size();
  self->apply_behaviour();
  self->connect_signals();
  self->install_web_view_policies();
  self->install_recovery(icon);
  self->show_and_load();
  app.add_window(self.get());
  return self;
}

// The toplevel with its icon and background, the menu bar and the web view below it.
void NativeWindow::build_widgets(WebKitWebContext* web_context, const support::Image& icon,
                                 WebViewSetup webview) {
  window_ = sink(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  GtkWindow* window = gtk_window();
  gtk_window_set_title(window, options_.title.c_str());
  if (auto pixbuf = pixbuf_from(icon)) gtk_window_set_icon(window, pixbuf.get());
  apply_background(window_.get(), options_);

  accelerators_ = adopt(gtk_accel_group_new());
  gtk_window_add_accel_group(window, accelerators_.get());
  // Ctrl+Q quits whatever menu bar the window shows: a page's menu need not carry Quit. A
  // development build's keys work the same way; the default menu binds them to its own View
  // items, which do the same.
  window_keys_ = adopt(gtk_accel_group_new());
  const auto connect = [this](guint key, GdkModifierType modifiers, GCallback callback) {
    gtk_accel_group_connect(window_keys_.get(), key, modifiers, GtkAccelFlags(0),
                            g_cclosure_new(callback, this, nullptr));
  };
  connect(GDK_KEY_q, GDK_CONTROL_MASK, G_CALLBACK(on_window_key<&NativeWindow::quit>));
  if (options_.development_keys) {
    connect(GDK_KEY_i, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK),
            G_CALLBACK(on_window_key<&NativeWindow::toggle_inspector>));
    connect(GDK_KEY_r, GDK_CONTROL_MASK, G_CALLBACK(on_window_key<&NativeWindow::reload>));
  }
  gtk_window_add_accel_group(window, window_keys_.get());
  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window), box_);
  show_menu(app_.menu());

  webview_ = std::make_unique<NativeWebView>(app_.main_loop(), web_context, options_.label,
                                             std::move(webview));
  gtk_box_pack_end(GTK_BOX(box_), webview_->widget(), TRUE, TRUE, 0);
}

// Sizes are those of the web view area; the menu bar sits above it.
void NativeWindow::apply_size() {
  GtkWindow* window = gtk_window();
  GtkWidget* view = webview_->widget();
  const int bar = menu_bar_height();
  int width = logical(options_.width);
  int height = logical(options_.height);
  if (options_.min_width || options_.min_height) {
    gtk_widget_set_size_request(view, options_.min_width ? logical(*options_.min_width) : -1,
                                options_.min_height ? logical(*options_.min_height) : -1);
  }
  if (options_.max_width || options_.max_height) {
    GdkGeometry geometry{};
    geometry.max_width = options_.max_width ? logical(*options_.max_width) : G_MAXSHORT;
    geometry.max_height = options_.max_height ? logical(*options_.max_height) + bar : G_MAXSHORT;
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MAX_SIZE);
    if (options_.max_width) width = std::min(width, logical(*options_.max_width));
    if (options_.max_height) height = std::min(height, logical(*options_.max_height));
  }
  if (options_.min_width) width = std::max(width, logical(*options_.min_width));
  if (options_.min_height) height = std::max(height, logical(*options_.min_height));
  if (const auto& margin = options_.prevent_overflow_margin) {
    if (const auto area = primary_work_area()) {
      width = std::min(width, area->width - logical(margin->width));
      height = std::min(height, area->height - logical(margin->height) - bar);
    }
  }
  gtk_window_set_default_size(window, width, height + bar);
  gtk_window_set_resizable(window, options_.resizable);
  scale_ = gtk_widget_get_scale_factor(window_.get());
  last_inner_size_ = {physical(width, scale_), physical(height, scale_)};
}

// Window-manager functions, position, decorations, stacking, focus, class, parent, theme.
void NativeWindow::apply_behaviour() {
  GtkWindow* window = gtk_window();
  maximizable_ = options_.maximizable;
  minimizable_ = options_.minimizable;
  closable_ = options_.closable;
  gtk_window_set_deletable(window, options_.closable);

  if (options_.x && options_.y) {
    gtk_window_move(window, logical(*options_.x), logical(*options_.y));
  } else if (options_.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  gtk_window_set_decorated(window, options_.decorations);
  gtk_window_set_keep_above(window, options_.always_on_top);
  gtk_window_set_keep_below(window, options_.always_on_bottom);
  always_on_top_ = options_.always_on_top;
  if (options_.visible_on_all_workspaces) gtk_window_stick(window);
  gtk_window_set_skip_taskbar_hint(window, options_.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, options_.skip_taskbar);
  gtk_window_set_accept_focus(window, options_.focusable);
  gtk_window_set_focus_on_map(window, options_.focus && options_.focusable);
  if (options_.window_classname) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_window_set_wmclass(window, options_.window_classname->c_str(),
                           options_.window_classname->c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  if (options_.parent) {
    if (GtkWindow* parent = app_.find_gtk_window(*options_.parent)) {
      gtk_window_set_transient_for(window, parent);
    }
  }
  settings_ = add_ref(gtk_widget_get_settings(window_.get()));
  if (options_.theme) {
    g_object_set(settings_.get(), "gtk-application-prefer-dark-theme",
                 *options_.theme == Theme::dark ? TRUE : FALSE, nullptr);
  }
  theme_ = current_theme(settings_.get());
}

void NativeWindow::connect_signals() {
  GtkWidget* window = window_.get();
  g_signal_connect(window, "delete-event", G_CALLBACK(&NativeWindow::on_delete), this);
  g_signal_connect(window, "destroy", G_CALLBACK(&NativeWindow::on_destroy), this);
  g_signal_connect(window, "configure-event", G_CALLBACK(&NativeWindow::on_configure), this);
  g_signal_connect(window, "window-state-event", G_CALLBACK(&NativeWindow::on_window_state), this);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(&NativeWindow::on_active), this);
  g_signal_connect(window, "notify::scale-factor", G_CALLBACK(&NativeWindow::on_scale), this);
  g_signal_connect(window, "realize", G_CALLBACK(&NativeWindow::on_realize), this);
  g_signal_connect(window, "key-press-event", G_CALLBACK(&NativeWindow::on_key_press), this);
  g_signal_connect(webview_->widget(), "size-allocate", G_CALLBACK(&NativeWindow::on_view_allocate),
                   this);
  g_signal_connect(webview_->view(), "web-process-terminated",
                   G_CALLBACK(&NativeWindow::on_page_process_ended), this);
  g_signal_connect(webview_->view(), "load-changed", G_CALLBACK(&NativeWindow::on_page_load), this);
  g_signal_connect(settings_.get(), "notify::gtk-application-prefer-dark-theme",
                   G_CALLBACK(&NativeWindow::on_theme), this);
  g_signal_connect(settings_.get(), "notify::gtk-theme-name", G_CALLBACK(&NativeWindow::on_theme),
                   this);
}

void NativeWindow::install_web_view_policies() {
  WebKitWebView* view = webview_->view();
  const WebViewSetup& setup = webview_->setup();
  install_navigation_policy(view, setup.options.devtools);
  install_download_policy(view);
  install_dialog_policy(view, gtk_window());
  install_permission_policy(view, gtk_window());
  install_mouse_button_policy(view, gtk_window(), setup.on_extra_button);
  if (setup.options.drag_drop_enabled) install_drag_policy(view, setup.on_drag);
}

// Failed loads and ended content processes: pages of the window's own, in its colours and with
// the product's name and icon.
void NativeWindow::install_recovery(const support::Image& icon) {
  PageStyle style{.product_name = app_.application_name(),
                  .icon_uri = icon_data_uri(icon.empty() ? app_.default_icon() : icon)};
  if (options_.background_color && !options_.transparent) {
    const Color& c = *options_.background_color;
    style.background = {c.r, c.g, c.b};
  }
  install_page_recovery(webview_->view(), std::move(style), app_.recovery());
}

void NativeWindow::show_and_load() {
  GtkWindow* window = gtk_window();
  if (options_.maximized) gtk_window_maximize(window);
  if (options_.fullscreen) gtk_window_fullscreen(window);
  gtk_widget_show_all(box_);
  gtk_widget_grab_focus(webview_->widget());  // keyboard input goes to the page
  if (options_.visible) {
    gtk_widget_show(window_.get());
    if (options_.focus && options_.focusable) gtk_window_present(window);
  }
  webkit_web_view_load_uri(webview_->view(), webview_->setup().options.url.c_str());
}

NativeWindow::~NativeWindow() {
  app_.remove_window(this);
  g_signal_handlers_disconnect_by_data(settings_.get(), this);
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  if (webview_) g_signal_handlers_disconnect_by_data(webview_->widget(), this);
  if (!destroyed_) gtk_widget_destroy(window_.get());
  webview_.reset();
}

void NativeWindow::emit(const WindowEvent& event) {
  // A copy: the receiver may delete this window while handling the event.
  auto handler = on_event_;
  if (handler) handler(event);
}

int NativeWindow::menu_bar_height() const {
  if (!menu_bar_) return 0;
  int minimum = 0;
  int natural = 0;
  gtk_widget_get_preferred_height(menu_bar_, &minimum, &natural);
  return natural;
}

void NativeWindow::set_menu(MenuNode::Ptr menu) {
  own_menu_ = std::move(menu);
  show_menu(own_menu_ ? own_menu_ : app_.menu());
}

void NativeWindow::app_menu_changed() {
  if (!own_menu_) show_menu(app_.menu());
}

void NativeWindow::show_menu(const MenuNode::Ptr& menu) {
  if (destroyed_) return;
  if (menu_area_) {
    gtk_widget_destroy(menu_area_);
    menu_area_ = nullptr;
    menu_bar_ = nullptr;
  }
  if (!menu) return;
  menu_bar_ = build_menu_bar(menu, accelerators_.get(), [this](const MenuNode& item) {
    app_.menu_item_activated(item, this);
  });
  // The bar keeps the theme's own background (the window's is the page background).
  auto provider = adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), "menubar { background-color: @theme_bg_color; }",
                                  -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(menu_bar_),
                                 GTK_STYLE_PROVIDER(provider.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The bar sits in an area whose width follows the window and never the bar: however many
  // or wide its items, a menu never makes the window wider (items past the edge are cut).
  menu_area_ = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(menu_area_), GTK_POLICY_EXTERNAL,
                                 GTK_POLICY_NEVER);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(menu_area_), GTK_SHADOW_NONE);
  GtkWidget* viewport = gtk_viewport_new(nullptr, nullptr);
  gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
  gtk_container_add(GTK_CONTAINER(viewport), menu_bar_);
  gtk_container_add(GTK_CONTAINER(menu_area_), viewport);
  gtk_box_pack_start(GTK_BOX(box_), menu_area_, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(box_), menu_area_, 0);
  // Shown at once, so that its height is known when the window is sized.
  gtk_widget_show_all(menu_area_);
}

void NativeWindow::popup_menu(MenuNode::Ptr menu, std::optional<PhysicalPosition> position) {
  if (!menu || destroyed_) return;
  GtkWidget* popup = build_menu(menu, accelerators_.get(), [this](const MenuNode& item) {
    app_.menu_item_activated(item, this);
  });
  gtk_menu_attach_to_widget(GTK_MENU(popup), webview_->widget(), nullptr);
  // Gone once closed, after the chosen item (if any) has been activated.
  g_signal_connect(popup, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                     g_idle_add(
                         [](gpointer widget) -> gboolean {
                           gtk_widget_destroy(GTK_WIDGET(widget));
                           return G_SOURCE_REMOVE;
                         },
                         shell);
                   }),
                   nullptr);
  gtk_widget_show_all(popup);
  GdkWindow* gdk_window = gtk_widget_get_window(window_.get());
  if (!gdk_window) {
    gtk_widget_destroy(popup);  // not on screen yet: nowhere to show it
    return;
  }
  GdkRectangle at{0, 0, 1, 1};
  if (position) {
    // From the web view's content to the toplevel's window, in logical pixels.
    const int scale = std::max(1, gtk_widget_get_scale_factor(window_.get()));
    const PhysicalPosition offset = webview_->position();
    at.x = (position->x + offset.x) / scale;
    at.y = (position->y + offset.y) / scale;
  } else {
    // At the pointer. Without an event that brought the popup about, GTK cannot tell where
    // that is (gtk_menu_popup_at_pointer then shows nothing), so it is asked for here.
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_.get()));
    if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
      gdk_window_get_device_position(gdk_window, pointer, &at.x, &at.y, nullptr);
    }
  }
  gtk_menu_popup_at_rect(GTK_MENU(popup), gdk_window, &at, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, nullptr);
}

void NativeWindow::apply_functions() {
  GdkWindow* gdk_window = gtk_widget_get_window(window_.get());
  if (!gdk_window) return;
  if (maximizable_ && minimizable_ && closable_) {
    gdk_window_set_functions(gdk_window, GDK_FUNC_ALL);
    return;
  }
  int functions = GDK_FUNC_MOVE;
  if (gtk_window_get_resizable(GTK_WINDOW(window_.get()))) functions |= GDK_FUNC_RESIZE;
  if (minimizable_) functions |= GDK_FUNC_MINIMIZE;
  if (maximizable_) functions |= GDK_FUNC_MAXIMIZE;
  if (closable_) functions |= GDK_FUNC_CLOSE;
  gdk_window_set_functions(gdk_window, static_cast<GdkWMFunction>(functions));
}

std::string NativeWindow::title() const {
  const char* title = gtk_window_get_title(GTK_WINDOW(window_.get()));
  return title ? title : "";
}

void NativeWindow::set_title(const std::string& title) {
  gtk_window_set_title(GTK_WINDOW(window_.get()), title.c_str());
}

PhysicalSize NativeWindow::inner_size() const { return webview_->size(); }

PhysicalSize NativeWindow::outer_size() const {
  const int scale = gtk_widget_get_scale_factor(window_.get());
  if (GdkWindow* gdk_window = gtk_widget_get_window(window_.get())) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk_window, &frame);
    return {physical(frame.width, scale), physical(frame.height, scale)};
  }
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(window_.get()), &width, &height);
  return {physical(width, scale), physical(height, scale)};
}

PhysicalPosition NativeWindow::inner_position() const {
  const int scale = gtk_widget_get_scale_factor(window_.get());
  int x = 0;
  int y = 0;
  if (GdkWindow* gdk_window = gtk_widget_get_window(window_.get())) {
    gdk_window_get_origin(gdk_window, &x, &y);
  }
  const PhysicalPosition offset = webview_->position();
  return {x * scale + offset.x, y * scale + offset.y};
}

PhysicalPosition NativeWindow::outer_position() const {
  const int scale = gtk_widget_get_scale_factor(window_.get());
  if (GdkWindow* gdk_window = gtk_widget_get_window(window_.get())) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk_window, &frame);
    return {frame.x * scale, frame.y * scale};
  }
  int x = 0;
  int y = 0;
  gtk_window_get_position(GTK_WINDOW(window_.get()), &x, &y);
  return {x * scale, y * scale};
}

double NativeWindow::scale_factor() const { return gtk_widget_get_scale_factor(window_.get()); }

Theme NativeWindow::theme() const { return current_theme(settings_.get()); }

bool NativeWindow::is_fullscreen() const { return state_ & GDK_WINDOW_STATE_FULLSCREEN; }
bool NativeWindow::is_maximized() const { return state_ & GDK_WINDOW_STATE_MAXIMIZED; }
bool NativeWindow::is_minimized() const { return state_ & GDK_WINDOW_STATE_ICONIFIED; }
bool NativeWindow::is_focused() const { return gtk_window_is_active(GTK_WINDOW(window_.get())); }
bool NativeWindow::is_decorated() const {
  return gtk_window_get_decorated(GTK_WINDOW(window_.get()));
}
bool NativeWindow::is_resizable() const {
  return gtk_window_get_resizable(GTK_WINDOW(window_.get()));
}
bool NativeWindow::is_visible() const { return gtk_widget_get_visible(window_.get()); }
bool NativeWindow::is_enabled() const { return gtk_widget_get_sensitive(window_.get()); }

std::optional<Monitor> NativeWindow::current_monitor() const {
  GdkWindow* gdk_window = gtk_widget_get_window(window_.get());
  if (!gdk_window) return std::nullopt;
  GdkMonitor* monitor =
      gdk_display_get_monitor_at_window(gtk_widget_get_display(window_.get()), gdk_window);
  if (!monitor) return std::nullopt;
  // GDK answers with the nearest monitor even for a window that overlaps none of them. On
  // Wayland the answer is the output the compositor said the window is on, and the window's
  // frame is only known relative to itself: nothing to compare.
  GdkDisplay* display = gtk_widget_get_display(window_.get());
  if (window_positions_known(display)) {
    GdkRectangle frame;
    GdkRectangle area;
    gdk_window_get_frame_extents(gdk_window, &frame);
    gdk_monitor_get_geometry(monitor, &area);
    if (!gdk_rectangle_intersect(&frame, &area, nullptr)) return std::nullopt;
  }
  return describe_monitor(monitor);
}

void NativeWindow::toggle_maximize() {
  if (!is_resizable()) return;
  if (is_maximized()) {
    gtk_window_unmaximize(GTK_WINDOW(window_.get()));
  } else {
    gtk_window_maximize(GTK_WINDOW(window_.get()));
  }
}

void NativeWindow::request_close() {
  if (!destroyed_) emit(event_of(WindowEvent::Kind::close_requested));
}

void NativeWindow::destroy() {
  if (!destroyed_) gtk_widget_destroy(window_.get());
}

void NativeWindow::minimize() { gtk_window_iconify(GTK_WINDOW(window_.get())); }

void NativeWindow::toggle_fullscreen() {
  if (is_fullscreen()) {
    gtk_window_unfullscreen(GTK_WINDOW(window_.get()));
  } else {
    gtk_window_fullscreen(GTK_WINDOW(window_.get()));
  }
}

void NativeWindow::show_and_raise() {
  gtk_window_deiconify(GTK_WINDOW(window_.get()));
  gtk_window_present(GTK_WINDOW(window_.get()));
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
  const bool active = gtk_window_is_active(GTK_WINDOW(self->window_.get()));
  if (active == self->active_) return;
  self->active_ = active;
  if (active) self->app_.window_activated(self);
  self->emit(event_of(active ? WindowEvent::Kind::focused : WindowEvent::Kind::blurred));
}

void NativeWindow::on_scale(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  const int scale = gtk_widget_get_scale_factor(self->window_.get());
  if (scale == self->scale_) return;
  self->scale_ = scale;
  WindowEvent event = event_of(WindowEvent::Kind::scale_factor_changed);
  event.size = self->webview_->size();
  event.scale_factor = scale;
  self->emit(event);
}

void NativeWindow::on_theme(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  const Theme theme = current_theme(self->settings_.get());
  if (theme == self->theme_) return;
  self->theme_ = theme;
  WindowEvent event = event_of(WindowEvent::Kind::theme_changed);
  event.theme = theme;
  self->emit(event);
}

gboolean NativeWindow::on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  // A key chord goes to the page before the menu's key bindings, as key equivalents do
  // on macOS: the page sees its keydown and may handle it. WebKit answers the event later;
  // one the page leaves alone comes back to this window (WebKit dispatches it again, and
  // passes it on to its parent class this time instead of to the page), and then reaches the
  // window's shortcuts, once. It never goes to the web view a third time: that would hand it
  // to the page again, which would hand it back again, without end.
  auto* self = static_cast<NativeWindow*>(data);
  constexpr int chord = GDK_CONTROL_MASK | GDK_SUPER_MASK | GDK_MOD1_MASK;
  if (!(event->state & chord) || self->offering_key_) return FALSE;
  GtkWidget* view = self->webview_->widget();
  GtkWindow* window = self->gtk_window();
  if (gtk_window_get_focus(window) != view) return FALSE;
  // A page without a running content process, or one that does not answer, cannot take the
  // key (WebKit would hold it and never hand it back): the window's shortcuts have it now.
  if (self->page_process_gone_ ||
      !webkit_web_view_get_is_web_process_responsive(self->webview_->view())) {
    return FALSE;
  }
  self->offering_key_ = true;
  const gboolean offered = gtk_widget_event(view, reinterpret_cast<GdkEvent*>(event));
  self->offering_key_ = false;
  // Passed on rather than offered: the page had it and left it alone.
  if (!offered) gtk_window_activate_key(window, event);
  return TRUE;
}

void NativeWindow::on_page_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason,
                                         gpointer data) {
  static_cast<NativeWindow*>(data)->page_process_gone_ = true;
}

void NativeWindow::on_page_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A load runs in a content process that is there (WebKit starts a new one for it).
  if (event == WEBKIT_LOAD_STARTED) static_cast<NativeWindow*>(data)->page_process_gone_ = false;
}

namespace {

// Whether `menu` binds the key itself (to any item, enabled or not).
bool binds(const MenuNode& menu, const GdkBinding& key) {
  if (const auto& accelerator = menu.accelerator()) {
    const GdkBinding binding = to_gdk_binding(*accelerator);
    if (binding.keyval == key.keyval && binding.modifiers == key.modifiers) return true;
  }
  return std::ranges::any_of(menu.children(),
                             [&](const MenuNode::Ptr& child) { return binds(*child, key); });
}

}  // namespace

bool NativeWindow::shown_menu_binds(guint keyval, GdkModifierType modifiers) const {
  const MenuNode::Ptr& shown = own_menu_ ? own_menu_ : app_.menu();
  return shown && binds(*shown, GdkBinding{keyval, modifiers});
}

template <void (NativeWindow::*Act)()>
gboolean NativeWindow::on_window_key(GtkAccelGroup*, GObject*, guint keyval,
                                     GdkModifierType modifiers, gpointer data) {
  auto* self = static_cast<NativeWindow*>(data);
  // A menu that binds the key itself (the default menu's Quit, or a page's own item) has it.
  if (self->shown_menu_binds(keyval, modifiers)) return FALSE;
  (self->*Act)();
  return TRUE;
}

void NativeWindow::quit() { app_.quit(); }
void NativeWindow::toggle_inspector() { webview_->toggle_inspector(); }
void NativeWindow::reload() { webview_->reload(); }

void NativeWindow::on_realize(GtkWidget*, gpointer data) {
  static_cast<NativeWindow*>(data)->apply_functions();
}

}  // namespace tolvi::platform::gtk
