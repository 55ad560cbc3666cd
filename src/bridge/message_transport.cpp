#include "bridge/message_transport.hpp"

#include <array>
#include <exception>
#include <optional>
#include <utility>

#include "bridge/channels.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/host.hpp"
#include "bridge/text.hpp"
#include "context/context.hpp"
#include "support/json.hpp"

namespace tolvi::bridge {

namespace {

std::string missing_field(std::string_view name) {
  return "missing field `" + std::string(name) + "`";
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_json(value) + ", expected " + std::string(expected);
}

std::expected<std::string, std::string> string_field(const Json& object, std::string_view name) {
  const auto it = object.find(name);
  if (it == object.end()) return std::unexpected(missing_field(name));
  if (!it->is_string()) return std::unexpected(invalid_type(*it, "a string"));
  return it->get<std::string>();
}

std::expected<std::uint32_t, std::string> id_value(const Json& value) {
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= 0xFFFFFFFFull) {
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  }
  if (value.is_number_integer()) {
    return std::unexpected("invalid value: " + describe_json(value) + ", expected u32");
  }
  return std::unexpected(invalid_type(value, "u32"));
}

std::expected<std::uint32_t, std::string> id_field(const Json& object, std::string_view name) {
  const auto it = object.find(name);
  if (it == object.end()) return std::unexpected(missing_field(name));
  return id_value(*it);
}

// The head members of an envelope, checked in this order: the same texts whether the
// envelope was read whole or only its head was kept.
std::expected<EnvelopeHead, std::string> head_of(const Json& json) {
  if (!json.is_object()) return std::unexpected(invalid_type(json, "an invoke message object"));
  EnvelopeHead head;
  auto cmd = string_field(json, "cmd");
  if (!cmd) return std::unexpected(std::move(cmd.error()));
  head.cmd = std::move(*cmd);
  auto callback = id_field(json, "callback");
  if (!callback) return std::unexpected(std::move(callback.error()));
  head.callback = *callback;
  auto error = id_field(json, "error");
  if (!error) return std::unexpected(std::move(error.error()));
  head.error = *error;
  auto key = string_field(json, invoke_key_field);
  if (!key) return std::unexpected(std::move(key.error()));
  head.invoke_key = std::move(*key);
  return head;
}

// Keeps the head members of an envelope and nothing else, while the parser checks the
// whole text. A head member that holds an array or object is kept as an empty one, which is
// all its refusal message tells of it.
class EnvelopeHeadReader final : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return value(Json()); }
  bool boolean(bool v) override { return value(Json(v)); }
  bool number_integer(number_integer_t v) override { return value(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return value(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return value(Json(v)); }
  bool string(string_t& v) override {
    // Only a head member's text is copied; any other string is left to the parser.
    if (wanted()) return value(Json(std::move(v)));
    return value(Json());
  }
  bool binary(binary_t&) override { return value(Json()); }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    current_ = nullptr;
    if (depth_ == 1) {
      for (auto& [member, stored] : members_) {
        if (name == member) current_ = &stored;
      }
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    error_ = json_error_text(error);
    return false;
  }

  // The error parse_envelope() would give for the same text, or the head.
  std::expected<EnvelopeHead, std::string> head() && {
    if (error_) return std::unexpected(std::move(*error_));
    if (!root_.is_object()) return head_of(root_);
    Json kept = Json::object();
    for (auto& [name, value] : members_) {
      if (value) kept[std::string(name)] = std::move(*value);
    }
    return head_of(kept);
  }

 private:
  bool wanted() const { return depth_ == 0 || (depth_ == 1 && current_ != nullptr); }

  bool value(Json v) {
    if (depth_ == 0) {
      root_ = std::move(v);
    } else if (depth_ == 1 && current_ != nullptr) {
      *current_ = std::move(v);
      current_ = nullptr;
    }
    return true;
  }
  bool open(Json empty) {
    value(std::move(empty));
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  Json root_;
  std::array<std::pair<std::string_view, std::optional<Json>>, 4> members_{
      {{"cmd", {}}, {"callback", {}}, {"error", {}}, {invoke_key_field, {}}}};
  std::optional<Json>* current_ = nullptr;
  std::optional<std::string> error_;
};

std::string reply_pair(std::uint32_t id, std::string_view value) {
  std::string text = "[";
  text += std::to_string(id);
  text += ',';
  text += value;
  text += ']';
  return text;
}

// The rest of an envelope whose head was read; the payload is moved out of `json`.
std::expected<EnvelopeBody, std::string> body_of(Json& json) {
  EnvelopeBody body;
  if (auto payload = json.find("payload"); payload != json.end()) {
    body.payload = std::move(*payload);
  }

  if (auto options = json.find("options"); options != json.end() && !options->is_null()) {
    if (!options->is_object()) return std::unexpected(invalid_type(*options, "an options object"));
    if (auto headers = options->find("headers"); headers != options->end() && !headers->is_null()) {
      if (!headers->is_object()) return std::unexpected(invalid_type(*headers, "a header map"));
      for (const auto& [name, value] : headers->items()) {
        if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
        body.headers.emplace(name, value.get<std::string>());
      }
    }
    if (auto blocked = options->find("customProtocolIpcBlocked");
        blocked != options->end() && !blocked->is_null()) {
      if (!blocked->is_boolean()) return std::unexpected(invalid_type(*blocked, "a boolean"));
      body.custom_protocol_ipc_blocked = blocked->get<bool>();
    }
    if (auto buffers = options->find("arrayBufferReply");
        buffers != options->end() && !buffers->is_null()) {
      if (!buffers->is_boolean()) return std::unexpected(invalid_type(*buffers, "a boolean"));
      body.array_buffer_reply = buffers->get<bool>();
    }
  }
  return body;
}

}  // namespace

std::expected<Envelope, std::string> parse_envelope(std::string_view text) {
  // The payload sits one level inside the envelope: it may nest as deep as a scheme body.
  auto json = parse_json(text, 1);
  if (!json) return std::unexpected(std::move(json.error()));
  auto head = head_of(*json);
  if (!head) return std::unexpected(std::move(head.error()));
  auto body = body_of(*json);
  if (!body) return std::unexpected(std::move(body.error()));
  return Envelope{std::move(*head), std::move(*body)};
}

std::expected<EnvelopeHead, std::string> parse_envelope_head(std::string_view text) {
  // The parser keeps its nesting on the heap and the reader keeps nothing nested: any depth
  // is read, so that a call whose arguments are too deep is still answered.
  EnvelopeHeadReader reader;
  Json::sax_parse(text, &reader);
  auto head = std::move(reader).head();
  // A text that fails here fails as parse_envelope() fails, which checks the nesting first.
  if (!head) {
    if (auto too_deep = json_depth_error(text, 1)) return std::unexpected(std::move(*too_deep));
  }
  return head;
}

std::optional<PostedMessage> split_posted_message(std::string_view text) {
  const std::size_t line_end = text.find('\n');
  if (line_end == text.npos) return std::nullopt;
  const std::string_view first_line = text.substr(0, line_end);
  PostedMessage message{PostedMessage::Kind::envelope, first_line, text.substr(line_end + 1)};
  if (const std::size_t tab = first_line.find('\t'); tab != first_line.npos) {
    const std::string_view marker = first_line.substr(tab + 1);
    if (marker == batch_marker) {
      message.kind = PostedMessage::Kind::batch;
    } else if (marker == poll_marker) {
      message.kind = PostedMessage::Kind::poll;
    } else {
      return std::nullopt;
    }
    message.document_url = first_line.substr(0, tab);
  }
  return message;
}

bool same_origin(const support::Url& a, const support::Url& b) {
  const auto opaque = [](const support::Url& url) {
    return url.has_opaque_path() || url.host_kind() == support::Url::HostKind::none ||
           url.host_kind() == support::Url::HostKind::empty;
  };
  return !opaque(a) && !opaque(b) && a.is_relative_to(b);
}

std::optional<PostedSender> posted_sender(Host& host, std::string webview_label,
                                          std::string_view document_url,
                                          std::string_view committed_url) {
  if (document_url.empty()) return std::nullopt;
  auto page_url = support::Url::parse(document_url);
  if (!page_url) return std::nullopt;
  const platform::WebView* view = host.find_webview(webview_label);
  if (!view) return std::nullopt;
  const auto committed = support::Url::parse(committed_url);
  const bool from_committed = committed && same_origin(*page_url, *committed);
  return PostedSender{std::move(webview_label), view->window_label(), std::move(*page_url),
                      from_committed};
}

void run_posted_envelope(Dispatcher& dispatcher, Host& host, const PostedSender& sender,
                         std::string_view envelope, std::function<void(std::string)> respond) {
  const auto to_console = [&](std::string_view message) {
    host.evaluate(sender.webview_label, "console.error(" + support::json_quote(message) + ")");
  };
  if (envelope.size() > max_request_body) return to_console(body_too_large_message);

  InvokeRequest request;
  request.page_url = sender.page_url;
  request.from_committed_document = sender.from_committed_document;
  // A sender that is not the app may only fetch channel data, which takes no payload: a longer
  // envelope from it is refused unread.
  if (envelope.size() > max_foreign_envelope &&
      !classify_sender(*host.context().access_control, request).local) {
    return to_console(foreign_envelope_too_large_message);
  }

  // The text is read once. Only a text that does not read whole (malformed, or nested deeper
  // than a call takes) goes through the head reader, which gives the same description of a
  // malformed text and still finds the head of one nested too deep, so that its call is
  // answered.
  auto json = parse_json(envelope, 1);
  auto head = json ? head_of(*json) : parse_envelope_head(envelope);
  if (!head) return to_console(head.error());
  request.command = std::move(head->cmd);
  request.invoke_key = std::move(head->invoke_key);
  request.webview_label = sender.webview_label;
  request.window_label = sender.window_label;
  const std::uint32_t callback = head->callback;
  const std::uint32_t error = head->error;

  const Admission admission = dispatcher.admit(request);
  if (admission.kind == Admission::Kind::dropped) return;
  if (admission.kind == Admission::Kind::refused) {
    return respond(reply_text(err(admission.refusal), callback, error));
  }

  if (!json) return respond(reply_text(err(json.error()), callback, error));
  auto body = body_of(*json);
  if (!body) return respond(reply_text(err(body.error()), callback, error));
  request.body = std::move(body->payload);
  request.headers = std::move(body->headers);
  // A page that takes raw bytes as an ArrayBuffer gets a long one parked for this document,
  // as a channel's would be.
  std::function<std::uint32_t(OkBytes)> park;
  if (body->array_buffer_reply) {
    park = [&host, page = host.current_page(sender.webview_label),
            origin = request.page_url.origin()](OkBytes bytes) {
      return host.channels().park(page, origin, std::move(bytes));
    };
  }
  dispatcher.run(std::move(request), [respond = std::move(respond), park = std::move(park),
                                      callback, error](InvokeReply outcome) {
    respond(park ? reply_text_for_buffers(std::move(outcome), callback, error, park)
                 : reply_text(outcome, callback, error));
  });
}

void handle_posted_message(Dispatcher& dispatcher, Host& host, std::string webview_label,
                           std::string_view document_url, std::string_view envelope,
                           std::string_view committed_url,
                           std::function<void(std::string)> respond) {
  const auto sender = posted_sender(host, std::move(webview_label), document_url, committed_url);
  if (sender) run_posted_envelope(dispatcher, host, *sender, envelope, std::move(respond));
}

std::string reply_text(const InvokeReply& reply, std::uint32_t callback, std::uint32_t error) {
  try {
    if (const auto* json = std::get_if<OkJson>(&reply)) return reply_pair(callback, json->json);
    if (const auto* bytes = std::get_if<OkBytes>(&reply)) {
      return reply_pair(callback, byte_numbers(bytes->bytes));
    }
    return reply_pair(error, support::to_json_text(std::get<Err>(reply).value));
  } catch (const std::exception& failure) {
    // The value could not be written as text: the page's error callback gets the reason.
    return reply_pair(error, support::json_quote(failure.what()));
  }
}

std::string reply_text_for_buffers(InvokeReply reply, std::uint32_t callback, std::uint32_t error,
                                   const std::function<std::uint32_t(OkBytes)>& park) {
  auto* bytes = std::get_if<OkBytes>(&reply);
  if (!bytes) return reply_text(reply, callback, error);
  // Written piece by piece: GCC 12 warns, wrongly, about a character put in front of a
  // std::string temporary.
  std::string text = "[";
  text += std::to_string(callback);
  text += ',';
  if (bytes->bytes.size() < inline_bytes_reply_limit) {
    text += byte_numbers(bytes->bytes);
    text += ',';
    text += std::to_string(static_cast<int>(ReplyForm::array_buffer));
  } else {
    text += std::to_string(park(std::move(*bytes)));
    text += ',';
    text += std::to_string(static_cast<int>(ReplyForm::parked));
    text += ',';
    text += std::to_string(error);
  }
  text += ']';
  return text;
}

}  // namespace tolvi::bridge
