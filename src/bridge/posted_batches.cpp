#include "bridge/posted_batches.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>
#include <vector>

#include "bridge/host.hpp"
#include "bridge/message_transport.hpp"

namespace tolvi::bridge {

struct PostedBatches::Batch {
  std::uint64_t token = 0;
  std::string webview_label;
  std::string document_url;
  std::uint64_t document = 0;
  std::size_t unsettled = 0;       // calls that may still answer
  std::vector<std::string> ready;  // replies not yet sent, in the order they came
  Respond waiting;                 // the message the next answer goes to, if any
  bool running = true;             // its envelopes are still being run
  bool turn_end_posted = false;

  // An answer would tell the page something: replies, or that every call has answered.
  bool has_news() const { return !ready.empty() || unsettled == 0; }
};

// One call of a batch: settles it once, with the call's reply or, when the reply function
// goes unused (a call that gets no reply), with none.
class PostedBatches::Slot {
 public:
  Slot(std::shared_ptr<PostedBatches*> owner, std::shared_ptr<Batch> batch,
       platform::EventLoop& loop)
      : owner_(std::move(owner)), batch_(std::move(batch)), loop_(loop) {}
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  ~Slot() {
    if (!answered_) settle(std::nullopt);
  }

  void answer(std::string reply) {
    answered_ = true;
    settle(std::move(reply));
  }

 private:
  void settle(std::optional<std::string> reply) {
    loop_.run_on_main([owner = owner_, batch = batch_, reply = std::move(reply)]() mutable {
      if (*owner) (*owner)->settle(batch, reply ? &*reply : nullptr);
    });
  }

  std::shared_ptr<PostedBatches*> owner_;
  std::shared_ptr<Batch> batch_;
  platform::EventLoop& loop_;
  bool answered_ = false;
};

PostedBatches::PostedBatches(Dispatcher& dispatcher, Host& host)
    : dispatcher_(dispatcher), host_(host), self_(std::make_shared<PostedBatches*>(this)) {}

PostedBatches::~PostedBatches() { *self_ = nullptr; }

void PostedBatches::run(std::string webview_label, std::string_view document_url,
                        std::string_view envelopes, std::string_view committed_url,
                        Respond respond) {
  const auto sender = posted_sender(host_, webview_label, document_url, committed_url);
  if (!sender) return;

  auto batch = std::make_shared<Batch>();
  batch->token = next_token_++;
  batch->document_url = document_url;
  batch->document = host_.current_document(webview_label);
  batch->webview_label = std::move(webview_label);
  batch->unsettled = 1 + static_cast<std::size_t>(std::ranges::count(envelopes, '\n'));
  batch->waiting = std::move(respond);
  open_.emplace(batch->token, batch);

  for (std::size_t start = 0; start <= envelopes.size();) {
    std::size_t end = envelopes.find('\n', start);
    if (end == envelopes.npos) end = envelopes.size();
    auto slot = std::make_shared<Slot>(self_, batch, host_.loop());
    run_posted_envelope(dispatcher_, host_, *sender, envelopes.substr(start, end - start),
                        [slot](std::string reply) { slot->answer(std::move(reply)); });
    start = end + 1;
  }
  batch->running = false;
  // The calls answered while they ran go at once: a batch of quick calls costs no extra turn.
  if (batch->has_news()) answer(batch);
}

void PostedBatches::poll(const std::string& webview_label, std::string_view document_url,
                         std::string_view token, Respond respond) {
  std::uint64_t number = 0;
  const char* const end = token.data() + token.size();
  if (const auto [last, failure] = std::from_chars(token.data(), end, number);
      failure != std::errc() || last != end) {
    return;
  }
  const auto found = open_.find(number);
  if (found == open_.end()) return;
  const std::shared_ptr<Batch> batch = found->second;
  if (batch->webview_label != webview_label || batch->document_url != document_url ||
      batch->document != host_.current_document(webview_label) || batch->waiting) {
    return;
  }
  batch->waiting = std::move(respond);
  if (batch->has_news()) answer(batch);
}

void PostedBatches::forget_webview(const std::string& webview_label) {
  std::erase_if(open_, [&](const auto& entry) {
    if (entry.second->webview_label != webview_label) return false;
    entry.second->waiting = nullptr;
    return true;
  });
}

void PostedBatches::settle(const std::shared_ptr<Batch>& batch, std::string* reply) {
  if (reply) batch->ready.push_back(std::move(*reply));
  --batch->unsettled;
  if (batch->running || !batch->waiting || batch->turn_end_posted) return;
  // Every reply that becomes ready in this turn of the main loop goes in one answer, sent
  // when the tasks queued so far have run.
  batch->turn_end_posted = true;
  host_.loop().post([owner = self_, batch] {
    batch->turn_end_posted = false;
    if (*owner && batch->waiting && batch->has_news()) {
      (*owner)->answer(batch);
    }
  });
}

void PostedBatches::answer(const std::shared_ptr<Batch>& batch) {
  std::string text = batch->unsettled ? std::to_string(batch->token) : std::string();
  text += "\n[";
  for (std::size_t i = 0; i < batch->ready.size(); ++i) {
    if (i) text += ',';
    text += batch->ready[i];
  }
  text += ']';
  batch->ready.clear();
  Respond respond = std::move(batch->waiting);
  batch->waiting = nullptr;
  if (!batch->unsettled) open_.erase(batch->token);
  respond(std::move(text));
}

}  // namespace tolvi::bridge
