// Image decoding with the GTK backend's decoder, the work the image, menu and tray groups do
// on a worker thread: compressed PNGs of growing size, and the hostile PNG whose header says
// 8192x8192 and whose data ends a row early (refused; `refused` = 1). Then the same hostile
// PNG given as a menu icon (`menu|new` of an Icon item, its bytes an array in the JSON body,
// as a page sends them): `block_ms` is how long the call keeps the thread it came on (the main
// loop's) before returning, `answer_ms` the time until its answer (a refusal) arrives.

#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bridge/invoke.hpp"
#include "commands/menu_commands.hpp"
#include "fake_host.hpp"
#include "image_fixtures.hpp"
#include "platform/gtk/image_decoder.hpp"
#include "platform/image_decoding.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// A compressed PNG of one colour, `width` × `height` RGB pixels.
Bytes encoded_png(int width, int height) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, 0x3080c0ff);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  Bytes out(buffer, buffer + size);
  g_free(buffer);
  g_object_unref(pixbuf);
  return out;
}

// 8192 × 8191 pixels whose header says 8192 × 8192: the data ends a row early.
Bytes hostile_png() {
  Bytes png = encoded_png(8192, 8191);
  // IHDR data starts at 16: width, then height; its CRC covers type and data (12 to 29).
  png[20] = 0;
  png[21] = 0;
  png[22] = 0x20;
  png[23] = 0;
  const std::uint32_t crc = tolvi::testing::images::crc32(png.data() + 12, 17);
  png[29] = static_cast<std::uint8_t>(crc >> 24);
  png[30] = static_cast<std::uint8_t>(crc >> 16);
  png[31] = static_cast<std::uint8_t>(crc >> 8);
  png[32] = static_cast<std::uint8_t>(crc);
  return png;
}

void BM_DecodePng(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const Bytes png = encoded_png(side, side);
  tolvi::platform::gtk::PixbufDecoder decoder;
  for (auto _ : state) {
    auto image = tolvi::platform::decode_image(decoder, png);
    benchmark::DoNotOptimize(image);
  }
  state.counters["encoded_kb"] = static_cast<double>(png.size()) / 1024;
}
BENCHMARK(BM_DecodePng)->Arg(16)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

void BM_DecodeHostilePng(benchmark::State& state) {
  const Bytes png = hostile_png();
  tolvi::platform::gtk::PixbufDecoder decoder;
  bool refused = false;
  for (auto _ : state) {
    auto image = tolvi::platform::decode_image(decoder, png);
    refused = !image.has_value();
  }
  state.counters["encoded_kb"] = static_cast<double>(png.size()) / 1024;
  state.counters["refused"] = refused ? 1 : 0;
}
BENCHMARK(BM_DecodeHostilePng)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HostileMenuIcon(benchmark::State& state) {
  const Bytes png = hostile_png();
  tolvi::testing::FakeHost host;
  tolvi::platform::gtk::PixbufDecoder decoder;
  host.images = &decoder;
  host.add_window("main");
  auto group = tolvi::commands::make_menu_commands(host, {});
  const tolvi::bridge::Json body = {{"kind", "Icon"},
                                    {"options", {{"text", "Hostile"}, {"icon", png}}}};
  double block = 0;
  double answer = 0;
  for (auto _ : state) {
    tolvi::bridge::InvokeRequest request;
    request.command = "plugin:menu|new";
    request.body = body;
    request.webview_label = "main";
    std::optional<tolvi::bridge::InvokeReply> reply;
    const auto start = Clock::now();
    group->run("new", std::move(request), [&](tolvi::bridge::InvokeReply r) { reply = r; });
    block = std::max(block, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    host.loop().run_until([&] { return reply.has_value(); });
    answer =
        std::max(answer, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  state.counters["block_ms"] = block;
  state.counters["answer_ms"] = answer;
}
BENCHMARK(BM_HostileMenuIcon)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
