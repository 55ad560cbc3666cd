#pragma once
// Posted messages that carry several calls. The page's relay sends the envelopes posted within
// one task as one batch message (see split_posted_message), so a page with many calls in
// flight pays the engine's per-message cost once per task instead of once per call.
//
// A batch message is answered with the replies that are ready when its envelopes have run, or
// if none is, with those ready by the end of the first main-loop turn that has any: one
// answer then carries every reply that turn made. A call that answers later does not hold the
// others back: while some calls of the batch are still unanswered, the answer names the batch's
// token and the relay asks again with a poll message, which waits for the next replies in the
// same way. An answer is
//
//   <token> LF [<reply>,<reply>,...]
//
// each <reply> a reply_text() (or reply_text_for_buffers()) in the order the replies became
// ready, and <token> empty once every call of the batch has answered or will not.
//
// A poll is taken only from the document that sent the batch: the same web view, the same
// document URL and the same document number. The batches of a document go when it does.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace tolvi::bridge {

class Dispatcher;
class Host;

class PostedBatches {
 public:
  using Respond = std::function<void(std::string)>;

  PostedBatches(Dispatcher& dispatcher, Host& host);
  ~PostedBatches();
  PostedBatches(const PostedBatches&) = delete;
  PostedBatches& operator=(const PostedBatches&) = delete;

  // Main thread. Runs each line of `envelopes` as run_posted_envelope() does and answers the
  // message through `respond` (any thread may hold it; it is called on the main thread).
  void run(std::string webview_label, std::string_view document_url, std::string_view envelopes,
           std::string_view committed_url, Respond respond);

  // Main thread. A poll for more replies to the batch `token`; ignored (never answered) when
  // it does not come from the batch's document or the batch's next answer already has a
  // message to go to.
  void poll(const std::string& webview_label, std::string_view document_url, std::string_view token,
            Respond respond);

  // Main thread. Drops the batches of the web view's documents; their calls' replies go
  // nowhere.
  void forget_webview(const std::string& webview_label);

  // Batches with calls still unanswered or replies not yet taken.
  std::size_t open_batches() const { return open_.size(); }

 private:
  struct Batch;
  class Slot;

  void settle(const std::shared_ptr<Batch>& batch, std::string* reply);
  void answer(const std::shared_ptr<Batch>& batch);

  Dispatcher& dispatcher_;
  Host& host_;
  std::map<std::uint64_t, std::shared_ptr<Batch>> open_;
  std::uint64_t next_token_ = 1;
  // Cleared when this goes, so that a reply arriving later finds no batches to settle.
  std::shared_ptr<PostedBatches*> self_;
};

}  // namespace tolvi::bridge
