#include "platform/gtk/application.hpp"

#include <algorithm>
#include <cstdlib>

#include "platform/gtk/pixbuf.hpp"
#include "platform/gtk/policies.hpp"
#include "platform/gtk/status_notifier.hpp"
#include "platform/gtk/website_data.hpp"
#include "platform/gtk/webview.hpp"
#include "platform/gtk/window.hpp"

namespace tolvi::platform::gtk {

NativeApplication::NativeApplication(ApplicationSetup setup) : setup_(std::move(setup)) {}

NativeApplication::~NativeApplication() = default;

std::expected<std::unique_ptr<NativeApplication>, std::string> NativeApplication::create(
    ApplicationSetup setup) {
  // The menu's Hide, Quit and About texts use the name the system reports for the running
  // application.
  g_set_application_name(setup.name.c_str());
  // GTK takes the Wayland app id from the program name, read when GTK starts; left alone it
  // is argv[0]'s file name, which changes with the executable's name and matches no desktop
  // entry.
  if (!setup.app_id.empty()) g_set_prgname(setup.app_id.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    // GTK tries the Wayland display first, then the X display: name both.
    auto named = [](const char* variable) {
      const char* value = std::getenv(variable);
      return value && *value ? std::string(value) : "(" + std::string(variable) + " is not set)";
    };
    return std::unexpected("failed to initialize GTK: cannot open display " +
                           named("WAYLAND_DISPLAY") + " or " + named("DISPLAY"));
  }
  // The X11 class, read when a window is realized; starting GTK sets it from the program
  // name, so it is set afterwards.
  if (!setup.window_class.empty()) gdk_set_program_class(setup.window_class.c_str());
  std::unique_ptr<NativeApplication> app(new NativeApplication(std::move(setup)));
  if (auto icon = pixbuf_from(app->setup_.default_icon)) gtk_window_set_default_icon(icon.get());

  // One web context for the application, keeping website data in the folders it was handed.
  // Its content processes run sandboxed.
  app->web_context_ = adopt(make_web_context(app->setup_.website_data));
  webkit_web_context_set_sandbox_enabled(app->web_context_.get(), TRUE);
  configure_downloads(app->web_context_.get());
  return app;
}

std::string NativeApplication::application_name() const {
  const char* name = g_get_application_name();
  return name ? name : "";
}

void NativeApplication::set_menu(MenuNode::Ptr menu) {
  menu_ = std::move(menu);
  for (NativeWindow* window : windows_) window->app_menu_changed();
}

void NativeApplication::menu_item_activated(const MenuNode& item, NativeWindow* window) {
  if (item.kind() == MenuKind::predefined) {
    if (!window)
      window = last_active_ ? last_active_ : windows_.empty() ? nullptr : windows_.front();
    return perform(item, window);
  }
  // Into the event loop, after the menu's own signal emission: the receiver may change or
  // drop the menu.
  loop_.post([this, id = item.id()] {
    if (setup_.on_menu) setup_.on_menu(id);
  });
}

// A choice in a tray menu takes the way of one in a menu bar; it belongs to no window.
std::unique_ptr<TrayIcon> NativeApplication::create_tray_icon(TrayIconSetup setup) {
  return std::make_unique<StatusNotifierItem>(
      std::move(setup), [this](const MenuNode& item) { menu_item_activated(item, nullptr); });
}

std::expected<std::unique_ptr<Window>, std::string> NativeApplication::create_window(
    WindowSetup setup) {
  if (const auto& proxy_url = setup.webview.options.proxy_url) {
    // The proxy belongs to the website data store, which every web view here shares.
    WebKitNetworkProxySettings* proxy =
        webkit_network_proxy_settings_new(proxy_url->c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(
        webkit_web_context_get_website_data_manager(web_context_.get()),
        WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
  }
  auto window = NativeWindow::create(*this, web_context_.get(), std::move(setup));
  if (!window) return std::unexpected(std::move(window.error()));
  return std::unique_ptr<Window>(std::move(*window));
}

int NativeApplication::run() { return loop_.run(); }

void NativeApplication::exit(int code) { loop_.quit(code); }

void NativeApplication::quit() {
  loop_.post([this] {
    if (setup_.on_terminate) {
      setup_.on_terminate();
    } else {
      exit(0);
    }
  });
}

void NativeApplication::add_window(NativeWindow* window) { windows_.push_back(window); }

void NativeApplication::remove_window(NativeWindow* window) {
  std::erase(windows_, window);
  if (last_active_ == window) last_active_ = nullptr;
}

GtkWindow* NativeApplication::find_gtk_window(const std::string& label) const {
  for (NativeWindow* window : windows_) {
    if (window->label() == label) return window->gtk_window();
  }
  return nullptr;
}

void NativeApplication::perform(const MenuNode& item, NativeWindow* window) {
  const auto edit = [window](const char* command) {
    if (window) webkit_web_view_execute_editing_command(window->native_webview().view(), command);
  };
  using P = Predefined;
  switch (item.predefined()) {
    case P::copy:
      return edit(WEBKIT_EDITING_COMMAND_COPY);
    case P::cut:
      return edit(WEBKIT_EDITING_COMMAND_CUT);
    case P::paste:
      return edit(WEBKIT_EDITING_COMMAND_PASTE);
    case P::select_all:
      return edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
    case P::undo:
      return edit(WEBKIT_EDITING_COMMAND_UNDO);
    case P::redo:
      return edit(WEBKIT_EDITING_COMMAND_REDO);
    case P::minimize:
      if (window) window->minimize();
      return;
    case P::maximize:
      if (window) window->toggle_maximize();
      return;
    case P::fullscreen:
      if (window) window->toggle_fullscreen();
      return;
    case P::hide:
      for (NativeWindow* each : windows_) each->minimize();
      return;
    case P::hide_others:
      return;  // X11 has no notion of other applications to hide
    case P::show_all:
    case P::bring_all_to_front:
      for (NativeWindow* each : windows_) each->show_and_raise();
      return;
    case P::close_window: {
      if (!window) return;
      // After the menu's own signal emission: the close may destroy the menu's window.
      loop_.post([this, label = window->label()] {
        for (NativeWindow* each : windows_) {
          if (each->label() == label) return each->request_close();
        }
      });
      return;
    }
    case P::quit:
      return quit();
    case P::about:
      return show_about(item, window);
    case P::separator:
    case P::services:
      return;
  }
}

void NativeApplication::show_about(const MenuNode& item, NativeWindow* window) {
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
  // Only the metadata the item carries; an item without any shows the bare dialog.
  gtk_about_dialog_set_program_name(about, application_name().c_str());
  if (item.about()) {
    const AboutMetadata& meta = *item.about();
    if (meta.name) gtk_about_dialog_set_program_name(about, meta.name->c_str());
    if (meta.version || meta.short_version) {
      std::string version = meta.version.value_or("");
      if (meta.short_version) {
        version += version.empty() ? *meta.short_version : " (" + *meta.short_version + ")";
      }
      gtk_about_dialog_set_version(about, version.c_str());
    }
    if (meta.copyright) gtk_about_dialog_set_copyright(about, meta.copyright->c_str());
    if (meta.credits) gtk_about_dialog_set_comments(about, meta.credits->c_str());
  }
  if (window) gtk_window_set_transient_for(GTK_WINDOW(dialog), window->gtk_window());
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

}  // namespace tolvi::platform::gtk
