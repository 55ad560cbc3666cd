#include "shell/app.hpp"

#include <utility>

#include "bridge/app_scheme.hpp"
#include "bridge/drag.hpp"
#include "bridge/init_scripts.hpp"
#include "bridge/message_transport.hpp"
#include "bridge/mouse_buttons.hpp"
#include "bridge/scheme_transport.hpp"
#include "commands/app_commands.hpp"
#include "commands/event_commands.hpp"
#include "commands/image_commands.hpp"
#include "commands/menu_commands.hpp"
#include "commands/path_commands.hpp"
#include "commands/resources_commands.hpp"
#include "commands/tray_commands.hpp"
#include "commands/webview_commands.hpp"
#include "commands/window_commands.hpp"
#include "context/protocol.hpp"
#include "shell/menu.hpp"
#include "shell/window_options.hpp"
#include "support/fatal.hpp"
#include "support/semver.hpp"

namespace tolvi::shell {
namespace {

using platform::WindowEvent;
namespace names = bridge::event_names;

bridge::Json size_json(const platform::PhysicalSize& size) {
  return bridge::Json(commands::size_json(size));
}

MenuInputs menu_inputs(const context::Context& context) {
  return MenuInputs{.package_name = context.package_info.name,
                    .version = support::to_string(context.package_info.version),
                    .copyright = context.config.bundle.copyright,
                    .publisher = context.config.bundle.publisher,
                    .development_address = context::is_development_build(context)
                                               ? std::optional(context.config.build.dev_url->href())
                                               : std::nullopt};
}

}  // namespace

App::App(LaunchSettings settings, context::Context context)
    : settings_(std::move(settings)), context_(std::move(context)) {
  // Without a key maker every document gets no key, and no request is ever admitted.
  if (!settings_.make_invoke_key) settings_.make_invoke_key = [] { return std::string(); };
}

App::~App() {
  // Command groups go first: channels they still hold send their end message through this
  // host, which needs the window tables intact.
  batches_.reset();
  dispatcher_.reset();
}

std::expected<std::unique_ptr<App>, std::string> App::build(LaunchSettings settings,
                                                            context::Context context,
                                                            const NativeFactory& make_native) {
  // The application state, made from the context and the launcher settings.
  std::unique_ptr<App> app(new App(std::move(settings), std::move(context)));
  // The native application, on this (the main) thread.
  const context::Context& context_ref = app->context_;
  auto native = make_native(platform::ApplicationSetup{
      .name = context_ref.config.identity.product_name.value_or(context_ref.package_info.name),
      // The launcher's factory fills these in (the desktop entry's app id and window class).
      .app_id = {},
      .window_class = {},
      .default_icon = context_ref.default_window_icon,
      .on_terminate = [raw = app.get()] { raw->terminate(); },
      // The launcher's factory fills these in (website data folders, retry timing).
      .website_data = std::nullopt,
      .recovery = {},
      .on_menu = [raw = app.get()](const std::string& id) { raw->menu_activated(id); },
  });
  if (!native) return std::unexpected(std::move(native.error()));
  app->native_ = std::move(*native);
  // The default menu, complete before it is installed.
  app->set_app_menu(app->make_default_menu());
  // The command groups.
  app->register_groups();
  return app;
}

void App::register_groups() {
  dispatcher_ = std::make_unique<bridge::Dispatcher>(
      *this, [this](std::string_view webview_label) { return document_key(webview_label); });
  dispatcher_->add_group(commands::make_path_commands(*this));
  dispatcher_->add_group(commands::make_event_commands(*this));
  dispatcher_->add_group(commands::make_window_commands(*this));
  dispatcher_->add_group(commands::make_webview_commands(*this));
  dispatcher_->add_group(commands::make_app_commands(*this));
  dispatcher_->add_group(commands::make_resources_commands(*this));
  dispatcher_->add_group(commands::make_image_commands(*this));
  dispatcher_->add_group(commands::make_menu_commands(*this, menu_shell()));
  dispatcher_->add_group(commands::make_tray_commands(*this, [this](platform::TrayIconSetup setup) {
    return native_->create_tray_icon(std::move(setup));
  }));
  for (const GroupFactory& make : settings_.extra_groups) dispatcher_->add_group(make(*this));
  dispatcher_->add_group(std::make_unique<bridge::ChannelCommands>(*this));
  batches_ = std::make_unique<bridge::PostedBatches>(*dispatcher_, *this);
}

// What the menu group needs from the shell: the standard items as the default menu has them.
commands::MenuShell App::menu_shell() {
  return commands::MenuShell{
      .standard_text =
          [this](platform::Predefined kind) {
            StandardItem item;
            item.kind = kind;
            return item_text(item, native_->application_name());
          },
      .standard_accelerator = [](platform::Predefined kind) -> std::optional<Accelerator> {
        Accelerator accelerator = kind_accelerator(kind);
        if (accelerator.key.empty()) return std::nullopt;
        return accelerator;
      },
  };
}

int App::run(RunEventHandler handler) {
  handler_ = handler ? std::move(handler) : RunEventHandler(ignore_run_event);
  // Ready, in the loop's first turn: the windows whose records ask for it are created
  // (announced to the pages), then the handler sees ready.
  loop().post([this] {
    for (const context::WindowConfig& config : context_.config.app.windows) {
      if (!config.create) continue;
      if (auto opened = open_window(config); !opened) {
        support::fatal("Failed to setup app: " + opened.error());
      }
    }
    report(Ready{});
  });
  const int code = native_->run();
  // Loop end: the exit run event, then the tables are emptied. Windows still open (quit)
  // go without any further event.
  exiting_ = true;
  report(Exit{});
  windows_.clear();
  resources_.clear();
  return code;
}

std::expected<void, std::string> App::open_window(const context::WindowConfig& config) {
  if (windows_.contains(config.label)) {
    return std::unexpected("a window with label `" + config.label + "` already exists");
  }
  const bool development = context::is_development_build(context_);
  platform::WindowSetup setup{.options = window_options(config, development),
                              .icon = context_.default_window_icon,
                              .webview = webview_setup(config),
                              .on_event = [this, label = config.label](const WindowEvent& event) {
                                on_window_event(label, event);
                              }};
  {
    std::lock_guard lock(documents_mutex_);
    // The document before the first load: no URL and no key, so no page speaks for it.
    documents_[config.label] = Document{next_document_++, {}, {}};
  }
  resources_[config.label] = std::make_unique<bridge::Resources>();
  auto window = native_->create_window(std::move(setup));
  if (!window) return std::unexpected(std::move(window.error()));
  windows_.emplace(config.label, std::move(*window));
  events_.emit(names::window_created, bridge::Json{{"label", config.label}});
  events_.emit(names::webview_created, bridge::Json{{"label", config.label}});
  return {};
}

platform::WebViewSetup App::webview_setup(const context::WindowConfig& config) {
  const std::string label = config.label;
  platform::WebViewSetup setup;
  setup.options = webview_options(config, context::is_development_build(context_));
  PageScripts& scripts = page_scripts_[label];
  scripts.options.window_label = label;
  scripts.options.webview_label = label;
  scripts.options.freeze_prototype = context_.config.app.security.freeze_prototype;
  scripts.options.pattern = std::string(context_.config.app.security.pattern.name());
  scripts.options.group_scripts.clear();
  for (const auto& group : dispatcher_->groups()) {
    if (!group->page_script().empty()) {
      scripts.options.group_scripts.push_back(group->page_script());
    }
  }
  scripts.next_key = settings_.make_invoke_key();
  setup.scripts = page_scripts(scripts);

  setup.message_handler = std::string(bridge::script_message_handler_name);
  setup.message_world = std::string(bridge::isolated_world_name);
  // The isolated world sends the sending document's URL with each message. It is judged
  // against the web view's last committed main-frame document as on_page_committed reported
  // it: while a navigation is under way the URI the engine reports already names the
  // target, but the old document still runs.
  setup.on_message = [this, label](std::string_view body,
                                   std::function<void(std::string)> respond) {
    const auto message = bridge::split_posted_message(body);
    if (!message) return;
    switch (message->kind) {
      case bridge::PostedMessage::Kind::envelope:
        return bridge::handle_posted_message(*dispatcher_, *this, label, message->document_url,
                                             message->body, committed_url(label),
                                             std::move(respond));
      case bridge::PostedMessage::Kind::batch:
        return batches_->run(label, message->document_url, message->body, committed_url(label),
                             std::move(respond));
      case bridge::PostedMessage::Kind::poll:
        return batches_->poll(label, message->document_url, message->body, std::move(respond));
    }
  };
  setup.max_request_body = bridge::max_request_body;
  setup.schemes.push_back(platform::Scheme{
      std::string(context::protocol::command_scheme),
      [this, label](platform::SchemeRequest request, platform::SchemeResponder respond) {
        bridge::handle_scheme_request(*dispatcher_, label, std::move(request), committed_url(label),
                                      std::move(respond));
      }});
  // The app scheme serves the compiled-in assets, naming this web view's window origin.
  setup.schemes.push_back(
      platform::Scheme{std::string(context::protocol::app_scheme),
                       [this, origin = app_scheme_origin(config)](
                           platform::SchemeRequest request, platform::SchemeResponder respond) {
                         respond(bridge::serve_app_scheme(context_.assets, request.uri, origin));
                       }});
  setup.on_page_committed = [this, label](const std::string& url) { page_committed(label, url); };
  setup.allow_navigation = [this, label](const std::string& url) {
    return bridge::app_scheme_navigation_allowed(*context_.access_control, committed_url(label),
                                                 url);
  };
  setup.on_drag = [this, label](const platform::DragEvent& event) {
    bridge::emit_drag_event(events_, label, event);
  };
  setup.on_extra_button = [this, label](const platform::ExtraButtonEvent& event) {
    if (auto* view = find_webview(label)) view->evaluate_script(bridge::extra_button_script(event));
  };
  return setup;
}

Decision App::report(const RunEvent& event) { return handler_(event); }

platform::MenuNode::Ptr App::set_app_menu(platform::MenuNode::Ptr menu) {
  std::swap(menu_, menu);
  native_->set_menu(menu_);
  return menu;
}

platform::MenuNode::Ptr App::make_default_menu() {
  return default_menu(menu_inputs(context_), native_->application_name());
}

bridge::Resources* App::resources(std::string_view webview_label) {
  auto found = resources_.find(webview_label);
  return found == resources_.end() ? nullptr : found->second.get();
}

std::uint64_t App::current_document(std::string_view webview_label) const {
  std::lock_guard lock(documents_mutex_);
  auto found = documents_.find(webview_label);
  return found == documents_.end() ? 0 : found->second.number;
}

std::string App::committed_url(std::string_view webview_label) const {
  std::lock_guard lock(documents_mutex_);
  auto found = documents_.find(webview_label);
  return found == documents_.end() ? std::string() : found->second.url;
}

// The page world's scripts (the relay's other end, the bridge and the groups' scripts, with
// the key they hold) and the relay next to the native handler in the isolated world.
std::vector<platform::UserScript> App::page_scripts(const PageScripts& scripts) const {
  std::vector<platform::UserScript> result;
  result.push_back({bridge::main_world_script(scripts.next_key, scripts.options), std::nullopt});
  result.push_back(
      {std::string(bridge::ipc_isolated_world_script()), std::string(bridge::isolated_world_name)});
  return result;
}

std::optional<std::string> App::document_key(std::string_view webview_label) const {
  std::lock_guard lock(documents_mutex_);
  auto found = documents_.find(webview_label);
  if (found == documents_.end() || found->second.invoke_key.empty()) return std::nullopt;
  return found->second.invoke_key;
}

// A new document in the web view: what belonged to the old one goes. Same-document
// navigations are not reported, so the page keeps all of it across them.
//
// The new document was made with the scripts injected now, so it holds their key. The
// scripts then take a new key for the document after it: a key is good for one document
// only, and one taken from a document is refused once that document is gone.
void App::page_committed(const std::string& webview_label, const std::string& url) {
  auto scripts = page_scripts_.find(webview_label);
  {
    std::lock_guard lock(documents_mutex_);
    auto found = documents_.find(webview_label);
    if (found == documents_.end() || scripts == page_scripts_.end()) return;
    found->second = Document{next_document_++, url, std::move(scripts->second.next_key)};
  }
  scripts->second.next_key = settings_.make_invoke_key();
  if (auto* view = find_webview(webview_label)) view->set_scripts(page_scripts(scripts->second));
  forget_page(webview_label);
}

// The page's listener records, parked channel data, resources and what its command groups
// kept for it.
void App::forget_page(const std::string& webview_label) {
  events_.forget_webview(webview_label);
  channels_.forget_webview(webview_label);
  if (batches_) batches_->forget_webview(webview_label);
  if (auto found = resources_.find(webview_label); found != resources_.end()) {
    found->second->clear();
  }
  for (const auto& group : dispatcher_->groups()) group->forget_page(webview_label);
}

void App::on_window_event(const std::string& label, const WindowEvent& event) {
  switch (event.kind) {
    case WindowEvent::Kind::close_requested:
      return close_requested(label, event);
    case WindowEvent::Kind::destroyed:
      return destroyed(label, event);
    case WindowEvent::Kind::resized:
      events_.emit_window_event(names::window_resized, label, size_json(event.size));
      break;
    case WindowEvent::Kind::moved:
      events_.emit_window_event(names::window_moved, label,
                                {{"x", event.position.x}, {"y", event.position.y}});
      break;
    case WindowEvent::Kind::focused:
      events_.emit_window_event(names::window_focused, label, nullptr);
      break;
    case WindowEvent::Kind::blurred:
      events_.emit_window_event(names::window_blurred, label, nullptr);
      break;
    case WindowEvent::Kind::scale_factor_changed:
      events_.emit_window_event(
          names::scale_changed, label,
          {{"scaleFactor", event.scale_factor}, {"size", size_json(event.size)}});
      break;
    case WindowEvent::Kind::theme_changed:
      events_.emit_window_event(names::theme_changed, label,
                                event.theme == platform::Theme::dark ? "dark" : "light");
      break;
  }
  report(WindowEventRun{label, event});
}

void App::close_requested(const std::string& label, const WindowEvent& event) {
  if (exiting_) return;
  // A page listening for the close request on this very window takes the close over.
  bool prevented = events_.has_window_listener(names::close_requested, label);
  events_.emit_window_event(names::close_requested, label, nullptr);
  if (report(WindowEventRun{label, event}) == Decision::prevent) prevented = true;
  if (prevented) return;
  if (auto* window = find_window(label)) window->destroy();
}

void App::destroyed(const std::string& label, const WindowEvent& event) {
  if (exiting_) return;
  events_.emit_window_event(names::window_destroyed, label, nullptr);
  report(WindowEventRun{label, event});
  // The web view went with the window, and its page with it.
  forget_page(label);
  {
    std::lock_guard lock(documents_mutex_);
    documents_.erase(label);
  }
  page_scripts_.erase(label);
  resources_.erase(label);
  // The native window object is released after this signal has been handled.
  if (auto found = windows_.find(label); found != windows_.end()) {
    loop().post([gone = std::shared_ptr<platform::Window>(std::move(found->second))] {});
    windows_.erase(found);
  }
  if (!windows_.empty()) return;
  if (report(ExitRequested{}) == Decision::prevent) return;
  native_->exit(0);
}

void App::terminate() {
  // Quit: no close request, no destroyed or exit-requested event; straight to loop end.
  exiting_ = true;
  native_->exit(0);
}

// Predefined items act natively and are never reported; any other item's activation becomes
// the menu run event and reaches every command group.
void App::menu_activated(const std::string& id) {
  if (exiting_) return;
  if (development_item_activated(id)) return;
  report(MenuEventRun{id});
  for (const auto& group : dispatcher_->groups()) group->on_menu_event(id);
}

// A development build's own View items act on the focused window's web view (the first
// window's when none has the focus) and are not reported: no page made them.
bool App::development_item_activated(std::string_view id) {
  if (!context::is_development_build(context_)) return false;
  if (id != reload_menu_id && id != toggle_devtools_menu_id) return false;
  platform::Window* target = nullptr;
  for (auto& [label, window] : windows_) {
    if (!target || window->is_focused()) target = window.get();
    if (window->is_focused()) break;
  }
  if (!target) return true;
  if (id == reload_menu_id) {
    target->webview().reload();
  } else {
    target->webview().toggle_inspector();
  }
  return true;
}

platform::Window* App::find_window(std::string_view label) {
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.get();
}

platform::WebView* App::find_webview(std::string_view label) {
  for (auto& [window_label, window] : windows_) {
    if (window->webview().label() == label) return &window->webview();
  }
  return nullptr;
}

std::vector<platform::Window*> App::windows() {
  std::vector<platform::Window*> list;
  for (auto& [label, window] : windows_) list.push_back(window.get());
  return list;
}

}  // namespace tolvi::shell
