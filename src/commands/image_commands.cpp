/*
 * Serves the image commands and turns image arguments into pixels for other commands. new, rgba
 * and size finish within the call. from_bytes and from_path go through ImageLoader, which moves
 * the data into jobs, decodes them on a Worker's thread and posts the results to the host's loop,
 * where the continuation stores the image in the page's resource table and replies. load_image
 * does the same conversion at once on the calling thread, and also takes the Loaded results that
 * ImageLoader leaves in the arguments. The worker touches neither the resource tables nor the
 * arguments.
 */
#include "commands/image_commands.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <variant>

#include "bridge/host.hpp"
#include "commands/command_table.hpp"
#include "commands/window_commands.hpp"
#include "platform/image_decoding.hpp"

namespace tolvi::commands {
namespace {

using bridge::InvokeReply;

// Takes the outcome of making an image, so a failure is passed on before the table is looked up.
// The reply is the image's new id in the asking webview's table.
InvokeReply add_image(const Call& call, std::expected<support::Image, std::string> image) {
  if (!image) return bridge::err(std::move(image.error()));
  bridge::Resources* table = call.host.resources(call.request.webview_label);
  if (!table) return bridge::err("webview not found");
  return bridge::ok(table->add(std::make_shared<support::Image>(std::move(*image))));
}

// The image that `rid` names in the asking webview's own table. Without a table the rid itself is
// reported as invalid, since it can name nothing.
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

InvokeReply rgba(const Call& call) {
  auto image = find_image(call);
  if (!image) return bridge::err(std::move(image.error()));
  const auto pixels = (*image)->rgba();
  // Copied, so the reply owns its bytes and does not depend on how long the image stays in the
  // table.
  return bridge::OkBytes{bridge::Bytes(pixels.begin(), pixels.end())};
}

InvokeReply size(const Call& call) {
  auto image = find_image(call);
  if (!image) return bridge::err(std::move(image.error()));
  return ok_ordered(size_json({(*image)->width(), (*image)->height()}));
}

// Sorted by name. from_bytes and from_path are the group's own (ImageCommands).
constexpr SortedCommands kCommands{std::array{
    Command{"new", new_image},
    Command{"rgba", rgba},
    Command{"size", size},
}};
// Runs jobs on a thread of its own, one at a time, in order. Jobs not started when it goes
// are dropped; the one running is waited for.
class Worker {
 public:
  Worker() = default;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  // The flag is set under the mutex so that serve cannot test it, miss the notification and then
  // sleep for good. The lock is released before the join, because serve needs the mutex to wake
  // and return. A worker that never got a job has no thread to join.
  ~Worker() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void run(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    // The thread starts with the first job, so an unused worker costs none. It blocks on the mutex
    // until the job below is queued.
    if (!thread_.joinable()) thread_ = std::thread([this] { serve(); });
    jobs_.push_back(std::move(job));
    wake_.notify_one();
  }

 private:
  void serve() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        // The condition covers both spurious wake-ups and a notification sent before the wait
        // began.
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // Tested before the queue is looked at, which is what drops the jobs not yet started.
        if (stopping_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Runs without the mutex, so run can queue more meanwhile. The job and what it captured are
      // destroyed on this thread before the next wait.
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

// The image group. Reading a file and decoding run on its image loader's thread, one image
// at a time: the main loop keeps answering meanwhile, and a refused image costs at most the
// memory of one image of its declared size. The image goes into the table of the page that
// asked, on the main thread, unless that page has gone.
class ImageCommands final : public bridge::CommandGroup {
 public:
  explicit ImageCommands(bridge::Host& host)
      : host_(host), table_(host, "image", kCommands), images_(host) {}

  std::string_view name() const override { return "image"; }
  bool has(std::string_view command) const override {
    // The two names handled by this class are not in kCommands, so they have to be listed here as
    // well as in run.
    return command == "from_bytes" || command == "from_path" || table_.has(command);
  }
  void run(std::string_view command, bridge::InvokeRequest request,
           bridge::Responder respond) override {
    if (command != "from_bytes" && command != "from_path") {
      return table_.run(command, std::move(request), std::move(respond));
    }
    // What to decode: the file's path, or the encoded bytes.
    auto arg = std::make_shared<ImageArg>(ImageArg{ImageArg::Path{}});
    // Args is built only on the other path, because the move here empties the body. Raw bytes sent
    // to from_path also take the other path and are left to the argument decoder.
    if (auto* raw = std::get_if<bridge::Bytes>(&request.body); raw && command == "from_bytes") {
      // The payload itself may be the encoded image (a Uint8Array or ArrayBuffer passed whole).
      arg->source = ImageArg::Encoded{std::move(*raw)};
    } else {
      const bridge::Args args(command, request.body);
      if (command == "from_bytes") {
        auto bytes = args.required<ByteArray>("bytes");
        if (!bytes) return respond(bridge::err(std::move(bytes.error())));
        arg->source = ImageArg::Encoded{std::move(bytes->bytes)};
      } else {
        auto path = args.required<std::string>("path");
        if (!path) return respond(bridge::err(std::move(path.error())));
        arg->source = ImageArg::Path{std::move(*path)};
      }
    }
    // Refuses before any reading or decoding starts. The continuation asks again, since the page
    // can go while the worker is busy.
    if (!host_.resources(request.webview_label)) return respond(bridge::err("webview not found"));

    // The loader gets a bare pointer; the continuation's shared `arg` keeps the argument alive
    // until it has run or been dropped. `page` is captured now, so the later check compares
    // against the page that asked, not one loaded since.
    images_.load(
        request.webview_label, {arg.get()},
        [&host = host_, arg, page = host_.current_page(request.webview_label),
         respond = std::move(respond)] {
          // The source was a path or encoded bytes, which load always turns into a job, so it
          // holds Loaded by now.
          auto& image = *std::get<ImageArg::Loaded>(arg->source).image;
          if (!image) return respond(bridge::err(std::move(image.error())));
          bridge::Resources* table =
              host.is_current(page) ? host.resources(page.webview_label) : nullptr;
          if (!table) return respond(bridge::err("webview not found"));
          respond(bridge::ok(table->add(std::make_shared<support::Image>(std::move(*image)))));
        });
  }

 private:
  bridge::Host& host_;
  CommandTable table_;
  ImageLoader images_;  // last: its continuations never run once it has gone
};

}  // namespace

std::expected<support::Image, std::string> load_image(bridge::Host& host,
                                                      std::string_view webview_label,
                                                      const ImageArg& arg) {
  // One overload for each form: std::visit does not compile if a form added to ImageArg::source
  // has none here.
  struct Load {
    bridge::Host& host;
    std::string_view webview_label;

    std::expected<support::Image, std::string> operator()(const ImageArg::ResourceRef& ref) {
      bridge::Resources* table = host.resources(webview_label);
      if (!table) return std::unexpected(bridge::invalid_resource_message(ref.rid));
      auto image = table->get<support::Image>(ref.rid);
      if (!image) return std::unexpected(std::move(image.error()));
      // A copy: the table's image stays as it is and can be used again.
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
    std::expected<support::Image, std::string> operator()(const ImageArg::Loaded& loaded) {
      // Only a Loaded that was never filled has a null pointer; ImageLoader always sets one, for
      // failures too.
      if (!loaded.image) return std::unexpected(std::string("no image"));
      return *loaded.image;
    }
  };
  return std::visit(Load{host, webview_label}, arg.source);
}

struct ImageLoader::Impl {
  Worker worker;
};

// A `max_side` of 0 turns scaling off.
ImageLoader::ImageLoader(bridge::Host& host, std::uint32_t max_side)
    : host_(host),
      max_side_(max_side),
      alive_(std::make_shared<bool>(true)),
      impl_(std::make_unique<Impl>()) {}

// Cleared before the members go. Destroying the worker then waits for the running job, and what
// that job posts finds false and leaves the arguments and `then` alone. The flag is a plain bool,
// so the loader must be destroyed on the thread that runs the loop.
ImageLoader::~ImageLoader() { *alive_ = false; }

// The pointers in `images` must stay valid until `then` has run or been dropped. `then` may run
// before load returns, when there is nothing to do, or later from the loop.
void ImageLoader::load(std::string_view webview_label, std::vector<ImageArg*> images,
                       std::function<void()> then) {
  // What the worker makes an image from. Made: the image is there already (one of the page's
  // table), only to be scaled down.
  struct Made {};
  using Source = std::variant<ImageArg::Path, ImageArg::Encoded, RgbaPixels, Made>;
  struct Job {
    ImageArg* arg;
    Source source;
    // Counts as failed until the worker stores a result; a Made job starts with its image.
    std::expected<support::Image, std::string> image = std::unexpected(std::string());
  };
  auto jobs = std::make_shared<std::vector<Job>>();
  for (ImageArg* arg : images) {
    if (auto* path = std::get_if<ImageArg::Path>(&arg->source)) {
      // The data is moved, not copied, so the argument must not be read until Loaded has replaced
      // it.
      jobs->push_back({arg, std::move(*path)});
    } else if (auto* encoded = std::get_if<ImageArg::Encoded>(&arg->source)) {
      jobs->push_back({arg, std::move(*encoded)});
    } else if (auto* pixels = std::get_if<RgbaPixels>(&arg->source)) {
      jobs->push_back({arg, std::move(*pixels)});
    } else if (auto* ref = std::get_if<ImageArg::ResourceRef>(&arg->source); ref && max_side_) {
      // A rid the table does not hold is left for the command to refuse.
      if (bridge::Resources* table = host_.resources(webview_label)) {
        auto image = table->get<support::Image>(ref->rid);
        // With a limit of 256, a 512 by 128 image is queued because its longer side exceeds it,
        // while one of 256 by 256 stays a resource id.
        if (image && std::max((*image)->width(), (*image)->height()) > max_side_) {
          // The worker gets its own copy of the pixels, so the one in the table is never touched
          // from its thread.
          jobs->push_back({arg, Made{}, **image});
        }
      }
    }
  }
  if (jobs->empty()) return then();
  // The job captures no `this`: it holds the flag and jobs by shared pointer, and refers to the
  // host's decoder and loop, which must outlive the worker.
  impl_->worker.run([&decoder = host_.image_decoder(), &loop = host_.loop(), alive = alive_, jobs,
                     max_side = max_side_, then = std::move(then)]() mutable {
    for (Job& job : *jobs) {
      if (auto* path = std::get_if<ImageArg::Path>(&job.source)) {
        auto bytes = read_image_file(path->path);
        if (bytes) {
          job.image = platform::decode_image(decoder, *bytes);
        } else {
          job.image = std::unexpected(std::move(bytes.error()));
        }
      } else if (auto* encoded = std::get_if<ImageArg::Encoded>(&job.source)) {
        job.image = platform::decode_image(decoder, encoded->bytes);
      } else if (auto* pixels = std::get_if<RgbaPixels>(&job.source)) {
        job.image =
            platform::image_from_rgba(pixels->width, pixels->height, std::move(pixels->rgba));
      }
      // A Made job matches no branch above and comes straight here with its copy. A failed image
      // skips the scaling and keeps its error.
      if (max_side && job.image) *job.image = support::fitted(*job.image, max_side);
      // The encoded data goes here, before the image waits for the main thread.
      job.source = ImageArg::Path{};
    }
    loop.post([alive = std::move(alive), jobs = std::move(jobs), then = std::move(then)] {
      if (!*alive) return;
      for (Job& job : *jobs) {
        // Failures are stored too, so the command meets the error when it uses the argument.
        // `then` runs only once all the jobs' arguments have been replaced.
        job.arg->source = ImageArg::Loaded{
            std::make_shared<std::expected<support::Image, std::string>>(std::move(job.image))};
      }
      then();
    });
  });
}

std::unique_ptr<bridge::CommandGroup> make_image_commands(bridge::Host& host) {
  return std::make_unique<ImageCommands>(host);
}

}  // namespace tolvi::commands
