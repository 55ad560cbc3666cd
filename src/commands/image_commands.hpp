#pragma once
// The image group: images made from RGBA pixels or decoded from PNG and ICO data or files,
// kept in the calling page's resource table, and their pixels and size read back.
//
// Commands (arguments are members of the JSON body):
//   new {rgba, width, height}  -> rid; rgba is width × height × 4 bytes of straight RGBA
//   from_bytes {bytes}         -> rid of the decoded PNG or ICO (an ICO gives its largest
//                                 image); the whole payload may be the raw bytes instead
//   from_path {path}           -> the same, read from a file
//   rgba {rid}                 -> the pixels as raw bytes (an ArrayBuffer in the page)
//   size {rid}                 -> {width, height}
// from_bytes and from_path read and decode on a worker thread of the group, one image at a
// time, and answer once the image is in the page's table (`webview not found` when the page
// went meanwhile). Also the one way every group turns an image argument (image_args.hpp) into
// pixels, on the main thread (load_image) or ahead of the command on a worker (ImageLoader).

#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/args.hpp"
#include "bridge/command_group.hpp"
#include "bridge/host.hpp"
#include "bridge/resources.hpp"
#include "commands/image_args.hpp"
#include "support/image.hpp"

namespace tolvi::bridge {
template <>
struct ResourceType<support::Image> {
  static constexpr std::string_view name = "Image";
};
}  // namespace tolvi::bridge

namespace tolvi::commands {

// The image an argument stands for: the image under a rid of the page's table, a file decoded,
// encoded bytes decoded, or RGBA pixels. Main thread. Errors are the refusal texts.
std::expected<support::Image, std::string> load_image(bridge::Host& host,
                                                      std::string_view webview_label,
                                                      const ImageArg& arg);

// Menu and tray icons are kept at most this many pixels wide and high: menus show them at 16,
// tray hosts at the size of their panel.
inline constexpr std::uint32_t max_icon_side = 256;

// Turns the path, encoded and RGBA forms of image arguments into images on a worker thread
// of its own, one call after the other, so that reading, decoding and checking pixels never
// hold the main loop. Main thread; for groups whose commands take images.
//
// A loader given a `max_side` keeps every image it makes, and every image of the page's table
// an argument names, at most that many pixels wide and high, scaled down on the worker: the
// icons of menus and tray icons, which are never shown larger, cost the main thread no more
// than an icon of that size wherever they are drawn or sent.
class ImageLoader {
 public:
  explicit ImageLoader(bridge::Host& host, std::uint32_t max_side = 0);
  ~ImageLoader();
  ImageLoader(const ImageLoader&) = delete;
  ImageLoader& operator=(const ImageLoader&) = delete;

  // Replaces each argument in `images` that is a path, encoded bytes or RGBA pixels (or, with
  // a `max_side`, a rid of a larger image of the table of the page in `webview_label`) by the
  // image made from it, or its refusal (ImageArg::Loaded), then runs `then` on the main
  // thread; at once when none is of those forms. The arguments must stay where they are until
  // `then` runs (the caller keeps them alive in `then`). `then` never runs once the loader
  // has gone.
  void load(std::string_view webview_label, std::vector<ImageArg*> images,
            std::function<void()> then);

 private:
  struct Impl;
  bridge::Host& host_;
  std::uint32_t max_side_;
  std::shared_ptr<bool> alive_;
  std::unique_ptr<Impl> impl_;
};

// Serves a group's calls one at a time, in the order they came. A call whose arguments carry
// images waits for the loader to make them, and the calls after it wait with it, so that a
// page's changes happen in the order it made them. When the page that asked has gone by the
// time its images are made, nothing of the call is done. Main thread.
template <class Prepared>
class CallsInOrder {
 public:
  // Decodes the image-carrying arguments of `command` into `prepared`; returns the images in
  // them to make.
  using Prepare = std::function<std::vector<ImageArg*>(
      std::string_view command, const bridge::Args& args, Prepared& prepared)>;
  // Runs the command with what was prepared for it.
  using Run = std::function<bridge::InvokeReply(std::string_view command,
                                                const bridge::InvokeRequest& request,
                                                const bridge::Args& args, Prepared& prepared)>;

  // Images are kept at most `max_image_side` pixels wide and high (0: as they are).
  CallsInOrder(bridge::Host& host, std::uint32_t max_image_side, Prepare prepare, Run run)
      : host_(host),
        prepare_(std::move(prepare)),
        run_(std::move(run)),
        images_(host, max_image_side) {}

  void push(std::string_view command, bridge::InvokeRequest request, bridge::Responder respond) {
    pending_.push_back(Pending{std::string(command), std::move(request), std::move(respond)});
    // A call already being served (or waiting for its images) serves this one after it.
    if (pending_.size() == 1) serve();
  }

 private:
  struct Pending {
    std::string command;
    bridge::InvokeRequest request;
    bridge::Responder respond;
  };

  void serve() {
    while (!pending_.empty()) {
      Pending& call = pending_.front();
      auto args = std::make_shared<const bridge::Args>(call.command, call.request.body);
      auto prepared = std::make_shared<Prepared>();
      std::vector<ImageArg*> images = prepare_(call.command, *args, *prepared);
      if (images.empty()) {
        call.respond(run_(call.command, call.request, *args, *prepared));
        pending_.pop_front();
        continue;
      }
      images_.load(call.request.webview_label, std::move(images),
                   [this, args, prepared, page = host_.current_page(call.request.webview_label)] {
                     Pending& call = pending_.front();
                     call.respond(host_.is_current(page)
                                      ? run_(call.command, call.request, *args, *prepared)
                                      : bridge::err("webview not found"));
                     pending_.pop_front();
                     serve();
                   });
      return;
    }
  }

  bridge::Host& host_;
  Prepare prepare_;
  Run run_;
  std::deque<Pending> pending_;  // the first is running or waiting for its images
  ImageLoader images_;           // last: its continuations never run once it has gone
};

std::unique_ptr<bridge::CommandGroup> make_image_commands(bridge::Host& host);

}  // namespace tolvi::commands
