#include "commands/image_commands.hpp"

#include <algorithm>
#include <array>

#include "bridge/host.hpp"
#include "commands/command_table.hpp"
#include "commands/window_commands.hpp"
#include "platform/image_decoding.hpp"

namespace tolvi::commands {
namespace {

using bridge::InvokeReply;

InvokeReply add_image(const Call& call, std::expected<support::Image, std::string> image) {
  if (!image) return bridge::err(std::move(image.error()));
  bridge::Resources* table = call.host.resources(call.request.webview_label);
  if (!table) return bridge::err("webview not found");
  return bridge::ok(table->add(std::make_shared<support::Image>(std::move(*image))));
}

std::expected<std::shared_ptr<support::Image>, std::string> find_image(const Call& call) {
  auto rid = call.args.required<bridge::ResourceId>("rid");
  if (!rid) return std::unexpected(std::move(rid.error()));
  bridge::Resources* table = call.host.resources(call.request.webview_label);
  if (!table) return std::unexpected(bridge::invalid_resource_message(*rid));
  return table->get<support::Image>(*rid);
}

InvokeReply new_image(const Call& call) {
  auto rgba = call.args.required<ByteArray>("rgba");
  if (!rgba) return bridge::err(std::move(rgba.error()));
  auto width = call.args.required<std::uint32_t>("width");
  if (!width) return bridge::err(std::move(width.error()));
  auto height = call.args.required<std::uint32_t>("height");
  if (!height) return bridge::err(std::move(height.error()));
  return add_image(call, platform::image_from_rgba(*width, *height, std::move(rgba->bytes)));
}

InvokeReply from_bytes(const Call& call) {
  // The payload itself may be the encoded image (a Uint8Array or ArrayBuffer passed whole).
  if (const auto* raw = std::get_if<bridge::Bytes>(&call.request.body)) {
    return add_image(call, platform::decode_image(call.host.image_decoder(), *raw));
  }
  auto bytes = call.args.required<ByteArray>("bytes");
  if (!bytes) return bridge::err(std::move(bytes.error()));
  return add_image(call, platform::decode_image(call.host.image_decoder(), bytes->bytes));
}

InvokeReply from_path(const Call& call) {
  auto path = call.args.required<std::string>("path");
  if (!path) return bridge::err(std::move(path.error()));
  return add_image(call, load_image(call.host, call.request.webview_label,
                                    ImageArg{ImageArg::Path{std::move(*path)}}));
}

InvokeReply rgba(const Call& call) {
  auto image = find_image(call);
  if (!image) return bridge::err(std::move(image.error()));
  const auto pixels = (*image)->rgba();
  return bridge::OkBytes{bridge::Bytes(pixels.begin(), pixels.end())};
}

InvokeReply size(const Call& call) {
  auto image = find_image(call);
  if (!image) return bridge::err(std::move(image.error()));
  return ok_ordered(size_json({(*image)->width(), (*image)->height()}));
}

// Sorted by name.
constexpr std::array kCommands{
    Command{"from_bytes", from_bytes},
    Command{"from_path", from_path},
    Command{"new", new_image},
    Command{"rgba", rgba},
    Command{"size", size},
};
static_assert(std::ranges::is_sorted(kCommands, {}, &Command::name));

}  // namespace

std::expected<support::Image, std::string> load_image(bridge::Host& host,
                                                      std::string_view webview_label,
                                                      const ImageArg& arg) {
  struct Load {
    bridge::Host& host;
    std::string_view webview_label;

    std::expected<support::Image, std::string> operator()(const ImageArg::ResourceRef& ref) {
      bridge::Resources* table = host.resources(webview_label);
      if (!table) return std::unexpected(bridge::invalid_resource_message(ref.rid));
      auto image = table->get<support::Image>(ref.rid);
      if (!image) return std::unexpected(std::move(image.error()));
      return **image;
    }
    std::expected<support::Image, std::string> operator()(const ImageArg::Path& path) {
      auto bytes = read_image_file(path.path);
      if (!bytes) return std::unexpected(std::move(bytes.error()));
      return platform::decode_image(host.image_decoder(), *bytes);
    }
    std::expected<support::Image, std::string> operator()(const ImageArg::Encoded& encoded) {
      return platform::decode_image(host.image_decoder(), encoded.bytes);
    }
    std::expected<support::Image, std::string> operator()(const RgbaPixels& pixels) {
      return platform::image_from_rgba(pixels.width, pixels.height, pixels.rgba);
    }
  };
  return std::visit(Load{host, webview_label}, arg.source);
}

std::unique_ptr<bridge::CommandGroup> make_image_commands(bridge::Host& host) {
  return std::make_unique<CommandTable>(host, "image", kCommands, std::string_view{});
}

}  // namespace tolvi::commands
