#pragma once
// The window shell: the build step (menu, application state, native application, command
// groups) and the run step (windows at ready, window events, close requests, exit).

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/channels.hpp"
#include "bridge/command_group.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/events.hpp"
#include "bridge/host.hpp"
#include "bridge/init_scripts.hpp"
#include "bridge/posted_batches.hpp"
#include "bridge/resources.hpp"
#include "commands/menu_commands.hpp"
#include "context/context.hpp"
#include "platform/application.hpp"
#include "shell/run_event.hpp"

namespace tolvi::shell {

using GroupFactory = std::function<std::unique_ptr<bridge::CommandGroup>(bridge::Host&)>;

// What the launcher hands to the build step besides the context.
struct LaunchSettings {
  // Makes a new invoke key: each document a web view shows gets one of its own.
  std::function<std::string()> make_invoke_key;
  // Command groups registered after the built-in ones (before the channel group).
  std::vector<GroupFactory> extra_groups;
};

// Creates the native application (main thread): platform::make_application of the configured
// backend, or a test double.
using NativeFactory =
    std::function<std::expected<std::unique_ptr<platform::Application>, std::string>(
        platform::ApplicationSetup)>;

class App final : public bridge::Host {
 public:
  // The build step. The error is the description the launcher's fatal report carries.
  static std::expected<std::unique_ptr<App>, std::string> build(LaunchSettings settings,
                                                                context::Context context,
                                                                const NativeFactory& make_native);
  ~App() override;

  // The run step: opens the windows at ready and runs the event loop until it ends;
  // returns the exit code after the exit run event and the tables are emptied.
  int run(RunEventHandler handler);

  // bridge::Host
  platform::EventLoop& loop() override { return native_->loop(); }
  const context::Context& context() const override { return context_; }
  bridge::Events& events() override { return events_; }
  bridge::Channels& channels() override { return channels_; }
  platform::Window* find_window(std::string_view label) override;
  platform::WebView* find_webview(std::string_view label) override;
  std::vector<platform::Window*> windows() override;
  platform::Screen& screen() override { return native_->screen(); }
  platform::ImageDecoder& image_decoder() override { return native_->image_decoder(); }
  platform::MenuNode::Ptr app_menu() override { return menu_; }
  platform::MenuNode::Ptr set_app_menu(platform::MenuNode::Ptr menu) override;
  platform::MenuNode::Ptr make_default_menu() override;
  bridge::Resources* resources(std::string_view webview_label) override;
  std::uint64_t current_document(std::string_view webview_label) const override;

  bridge::Dispatcher& dispatcher() { return *dispatcher_; }

 private:
  App(LaunchSettings settings, context::Context context);

  void register_groups();
  commands::MenuShell menu_shell();
  std::expected<void, std::string> open_window(const context::WindowConfig& config);
  platform::WebViewSetup webview_setup(const context::WindowConfig& config);
  void page_committed(const std::string& webview_label, const std::string& url);
  // The URL of the web view's last committed main-frame document ("" before the first).
  std::string committed_url(std::string_view webview_label) const;
  void forget_page(const std::string& webview_label);
  void on_window_event(const std::string& label, const platform::WindowEvent& event);
  void close_requested(const std::string& label, const platform::WindowEvent& event);
  void destroyed(const std::string& label, const platform::WindowEvent& event);
  void terminate();
  void menu_activated(const std::string& id);
  // Carries out a development build's own menu item; false when `id` is not one.
  bool development_item_activated(std::string_view id);
  Decision report(const RunEvent& event);

  LaunchSettings settings_;
  context::Context context_;
  std::unique_ptr<platform::Application> native_;
  platform::MenuNode::Ptr menu_;
  bridge::Events events_{*this};
  bridge::Channels channels_;
  std::unique_ptr<bridge::Dispatcher> dispatcher_;
  std::unique_ptr<bridge::PostedBatches> batches_;
  std::map<std::string, std::unique_ptr<platform::Window>, std::less<>> windows_;
  // The document each web view shows, by web view label (read from any thread).
  mutable std::mutex documents_mutex_;
  struct Document {
    std::uint64_t number = 0;
    std::string url;
    std::string invoke_key;  // the key the document's scripts hold
  };
  std::map<std::string, Document, std::less<>> documents_;
  std::uint64_t next_document_ = 1;
  // What each web view's page scripts are made of, and the invoke key that the scripts it
  // injects now hold: the key of the next document it commits. Main thread.
  struct PageScripts {
    bridge::PageScriptOptions options;
    std::string next_key;
  };
  std::map<std::string, PageScripts, std::less<>> page_scripts_;
  std::vector<platform::UserScript> page_scripts(const PageScripts& scripts) const;
  std::optional<std::string> document_key(std::string_view webview_label) const;
  // The resource table of each web view's page, by web view label.
  std::map<std::string, std::unique_ptr<bridge::Resources>, std::less<>> resources_;
  RunEventHandler handler_ = ignore_run_event;
  bool exiting_ = false;
};

}  // namespace tolvi::shell
