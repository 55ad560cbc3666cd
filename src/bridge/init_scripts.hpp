#pragma once
// The scripts injected into every page at document start (top frame only), rendered from
// the page script templates in scripts/.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "context/protocol.hpp"
#include "support/json.hpp"

namespace tolvi::bridge {

// The native "ipc" message handler lives in this isolated script world; page scripts and
// child frames cannot reach it.
inline constexpr std::string_view isolated_world_name = context::protocol::isolated_world;
inline constexpr std::string_view script_message_handler_name =
    context::protocol::script_message_handler;

// The longest JSON payload text (in UTF-16 units) that the send function posts as a message
// while the command scheme works; longer ones, and raw bytes, take the scheme. Where the two
// carriers cost the same on this engine, measured by bench/roundtrip.sh: a page that has
// made many calls pays more for a long posted text than for the same text over the scheme.
inline constexpr std::size_t posted_json_limit = 64 * 1024;

// The send function's script around the process's invoke key (rendered once per process).
std::string render_invoke_initialization_script(std::string_view invoke_key);

struct PageScriptOptions {
  std::string window_label;
  std::string webview_label;
  bool freeze_prototype = false;
  std::string pattern = "brownfield";
  // The command groups' page scripts, in group registration order (CommandGroup::page_script).
  std::vector<std::string_view> group_scripts;
};

// Main-world scripts of one web view in injection order: presence and bridge object, the
// invoke initialization script, identity, the bridge bundle, then each group script
// wrapped in a function. ipc_main_world_script() comes before all of them.
std::vector<std::string> initialization_scripts(std::string_view invoke_script,
                                                const PageScriptOptions& options);

// Every page-world script of one document, as one script that runs once per global:
// ipc_main_world_script(), then initialization_scripts() around the invoke initialization
// script rendered with `invoke_key`, the key of the document it is injected into.
std::string main_world_script(std::string_view invoke_key, const PageScriptOptions& options);

// Defines `window.ipc` in the page's own world; injected first.
std::string_view ipc_main_world_script();

// Relays `window.ipc` messages to the native handler; injected into the isolated world.
std::string_view ipc_isolated_world_script();

// Script that records one page listener in the page's listener registry (run by `listen`).
std::string listener_registration_script(std::string_view event, const support::Json& target,
                                         std::uint32_t handler, std::uint32_t id);

}  // namespace tolvi::bridge
