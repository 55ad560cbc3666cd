#pragma once
// The names both sides of the page bridge agree on: schemes, the script-message handler and
// its world, header and envelope field names, and the channel-data fetch command. The page
// scripts (bridge/scripts/) spell the same names.

#include <string_view>

namespace tolvi::context::protocol {

// The app scheme, which serves the compiled-in assets, and its one origin.
inline constexpr std::string_view app_scheme = "weft";
inline constexpr std::string_view app_host = "localhost";
inline constexpr std::string_view app_origin = "weft://localhost";

// The command scheme: a page POSTs to ipc://localhost/<command>.
inline constexpr std::string_view command_scheme = "ipc";

// The posted-message carrier: the native handler's name and the isolated script world it
// lives in (page scripts and child frames cannot reach it).
inline constexpr std::string_view script_message_handler = "ipc";
inline constexpr std::string_view isolated_world = "weft-bridge";
inline constexpr std::string_view invoke_key_field = "__WEFT_INVOKE_KEY__";

// Headers of the command scheme.
inline constexpr std::string_view invoke_key_header = "Weft-Invoke-Key";
inline constexpr std::string_view callback_header = "Weft-Callback";
inline constexpr std::string_view error_callback_header = "Weft-Error";
inline constexpr std::string_view response_kind_header = "Weft-Response";
inline constexpr std::string_view channel_id_header = "Weft-Channel-Id";

// The channel-data fetch command and its group; the gate never refuses it.
inline constexpr std::string_view channel_group = "__weft_channel__";
inline constexpr std::string_view channel_fetch_command = "plugin:__weft_channel__|fetch";

}  // namespace tolvi::context::protocol
