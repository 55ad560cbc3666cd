/*
 * Tracks which page documents listen for which event and turns each emit into scripts run in those
 * documents. Listening posts a registration script to the page and stores a record. Emitting
 * filters the records under the mutex into one id list per page, releases the mutex, then
 * serializes the payload and posts a delivery script for each page. EventTarget, converted to and
 * from JSON through one name table, decides which listeners a targeted emit reaches. The mutex
 * guards the records; ids come from an atomic counter shared by all instances.
 */
#include "bridge/events.hpp"

#include <locale.h>
#include <wctype.h>
#include <algorithm>

#include "bridge/host.hpp"
#include "bridge/init_scripts.hpp"
#include "bridge/text.hpp"
#include "support/json.hpp"

namespace tolvi::bridge {

// The first id handed out is 0, since fetch_add returns the value before the increment; after
// 4294967295 the count wraps to 0.
std::atomic<std::uint32_t> Events::next_id_{0};

namespace {

struct KindName {
  EventTarget::Kind kind;
  std::string_view name;
  bool has_label;
};

// Searched in both directions, by name in from_json and by kind in to_json, so reading and writing
// agree on which kinds carry a label. "Any" has to stay first: kind_name falls back to entry 0.
constexpr KindName kind_names[] = {
    {EventTarget::Kind::any, "Any", false},
    {EventTarget::Kind::any_label, "AnyLabel", true},
    {EventTarget::Kind::app, "App", false},
    {EventTarget::Kind::window, "Window", true},
    {EventTarget::Kind::webview, "Webview", true},
    {EventTarget::Kind::webview_window, "WebviewWindow", true},
};

const KindName& kind_name(EventTarget::Kind kind) {
  for (const auto& entry : kind_names) {
    if (entry.kind == kind) return entry;
  }
  return kind_names[0];
}

// Letters and digits of every script, as the C library's Unicode character classes know
// them (glibc's C.UTF-8 locale, independent of the process locale). Limits: the table is the
// C library's, so it follows its Unicode version; number signs that are neither letters nor
// decimal digits (superscript two, vulgar fractions) are refused. Without that locale only
// ASCII letters and digits count.
bool is_letter_or_digit(char32_t cp) {
  if (cp < 0x80) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9');
  }
  // Created at the first non-ASCII character and kept from then on; a function-local static is
  // initialized once even when several threads arrive together. If newlocale fails the handle is
  // null, and the test below answers false before iswalnum_l could be given it.
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return unicode != locale_t{} && iswalnum_l(static_cast<wint_t>(cp), unicode) != 0;
}

}  // namespace

std::expected<EventTarget, std::string> EventTarget::from_json(const Json& value) {
  if (!value.is_object()) {
    return std::unexpected("invalid type: " + describe_json(value) + ", expected an event target");
  }
  const auto kind = value.find("kind");
  if (kind == value.end()) return std::unexpected("missing field `kind`");
  if (!kind->is_string()) {
    return std::unexpected("invalid type: " + describe_json(*kind) + ", expected a target kind");
  }
  const auto& text = kind->get_ref<const std::string&>();
  const auto entry = std::find_if(std::begin(kind_names), std::end(kind_names),
                                  [&](const KindName& k) { return k.name == text; });
  if (entry == std::end(kind_names)) {
    return std::unexpected("unknown variant `" + text +
                           "`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, "
                           "`WebviewWindow`");
  }
  EventTarget target;
  target.kind = entry->kind;
  // A label sent along with "Any" or "App" is not read, so target.label stays empty for those
  // kinds.
  if (entry->has_label) {
    const auto label = value.find("label");
    if (label == value.end()) return std::unexpected("missing field `label`");
    if (!label->is_string()) {
      return std::unexpected("invalid type: " + describe_json(*label) + ", expected a string");
    }
    target.label = label->get<std::string>();
  }
  return target;
}

Json EventTarget::to_json() const {
  const KindName& entry = kind_name(kind);
  Json json = {{"kind", entry.name}};
  if (entry.has_label) json["label"] = label;
  return json;
}

bool target_reaches(const EventTarget& emitted, const EventTarget& listener) {
  using Kind = EventTarget::Kind;
  if (listener.kind == Kind::any || emitted.kind == Kind::any) return true;
  const bool same_label = emitted.label == listener.label;
  // An emit to Window "main" reaches Window "main" and AnyLabel "main" but not Webview "main"; an
  // emit to AnyLabel "main" reaches all three. An App listener is reached only by App and Any
  // emits.
  switch (emitted.kind) {
    case Kind::any_label:
      return same_label && listener.kind != Kind::app;
    case Kind::window:
    case Kind::webview:
    case Kind::webview_window:
      return same_label && (listener.kind == Kind::any_label || listener.kind == emitted.kind);
    case Kind::app:
      return listener.kind == Kind::app;
    case Kind::any:
      break;
  }
  return true;
}

// Decodes one code point at a time and stops at the first malformed sequence or refused character.
// "a/b-1" passes, "a b" fails at the space, and an empty name passes because the loop never runs.
bool is_valid_event_name(std::string_view name) {
  std::size_t pos = 0;
  while (pos < name.size()) {
    const auto cp = next_code_point(name, pos);
    if (!cp) return false;
    if (*cp == '-' || *cp == '/' || *cp == ':' || *cp == '_') continue;
    if (!is_letter_or_digit(*cp)) return false;
  }
  return true;
}

std::uint32_t Events::listen(const std::string& webview_label, const std::string& event,
                             const EventTarget& target, std::uint32_t handler) {
  const std::uint32_t id = next_id_.fetch_add(1);
  PageRef page = host_.current_page(webview_label);
  // Posted before the record is stored: no emit can collect this id until the registration script
  // is queued, so the page knows the handler before a delivery names it. The page is copied here
  // because the record below takes the original.
  host_.evaluate_in(page, listener_registration_script(event, target.to_json(), handler, id));
  std::lock_guard lock(mutex_);
  records_.push_back(Record{std::move(page), event, target, id});
  return id;
}

// Id and event must both match; an unknown pair removes nothing and is not reported.
void Events::unlisten(std::string_view event, std::uint32_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(records_,
                [&](const Record& record) { return record.id == id && record.event == event; });
}

// Matches by label alone, whichever document a record names, so listeners that a new document has
// already registered under the label would go too.
void Events::forget_webview(std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  std::erase_if(records_,
                [&](const Record& record) { return record.page.webview_label == webview_label; });
}

template <class Reaches>
std::vector<Events::Delivery> Events::collect_where(std::string_view event, Reaches reaches) const {
  std::vector<Delivery> deliveries;
  std::lock_guard lock(mutex_);
  for (const Record& record : records_) {
    if (record.event != event) continue;
    auto delivery = std::find_if(deliveries.begin(), deliveries.end(),
                                 [&](const Delivery& d) { return d.page == record.page; });
    // Runs before the target is tested, so a page with records for the event gets a Delivery even
    // when none of them is reached; its id list is then empty.
    if (delivery == deliveries.end()) {
      deliveries.push_back(Delivery{record.page, {}});
      // push_back may reallocate the vector, so the iterator is taken anew.
      delivery = std::prev(deliveries.end());
    }
    if (reaches(record.target)) delivery->ids.push_back(record.id);
  }
  return deliveries;
}

std::vector<Events::Delivery> Events::collect(std::string_view event,
                                              const std::optional<EventTarget>& target) const {
  return collect_where(event, [&](const EventTarget& listener) {
    return !target || target_reaches(*target, listener);
  });
}

void Events::deliver(std::string_view event, const Json& payload,
                     const std::vector<Delivery>& deliveries) {
  // Leaves before the payload is serialized, which keeps an emit nobody listens for cheap.
  if (deliveries.empty()) return;
  const std::string payload_json = support::to_json_text(payload);
  for (const Delivery& delivery : deliveries) {
    host_.evaluate_in(delivery.page, delivery_script(event, payload_json, delivery.ids));
  }
}

void Events::emit(std::string_view event, const Json& payload,
                  const std::optional<EventTarget>& target) {
  deliver(event, payload, collect(event, target));
}

void Events::emit_window_event(std::string_view event, const std::string& window_label,
                               const Json& payload) {
  using Kind = EventTarget::Kind;
  // Narrower than target_reaches: an "AnyLabel" listener is passed over even when its label is the
  // window's.
  deliver(event, payload, collect_where(event, [&](const EventTarget& listener) {
            return listener.kind == Kind::any ||
                   ((listener.kind == Kind::window || listener.kind == Kind::webview_window) &&
                    listener.label == window_label);
          }));
}

bool Events::has_window_listener(std::string_view event, std::string_view window_label) const {
  using Kind = EventTarget::Kind;
  std::lock_guard lock(mutex_);
  // "Any" listeners do not count here, although emit_window_event delivers to them.
  return std::any_of(records_.begin(), records_.end(), [&](const Record& record) {
    return record.event == event &&
           (record.target.kind == Kind::window || record.target.kind == Kind::webview_window) &&
           record.target.label == window_label;
  });
}

// Builds a self-calling function, which keeps `f` out of the page's globals and does nothing where
// the page lacks the listener function. Ids 3 and 7 end the script as [3,7])}})().
std::string Events::delivery_script(std::string_view event, std::string_view payload_json,
                                    const std::vector<std::uint32_t>& ids) {
  std::string script =
      "(function(){var f=window['__internal_unstable_listeners_function_id__'];if(f){f({event:";
  script += js_single_quoted(event);
  script += ",payload:";
  // The payload is already JSON text, so it is spliced in as an expression, either directly or in
  // the form json_parse_form gives it; quoting it again would hand listeners a string.
  if (needs_json_parse(payload_json)) {
    script += json_parse_form(payload_json);
  } else {
    script += payload_json;
  }
  script += "},[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i != 0) script += ',';
    script += std::to_string(ids[i]);
  }
  script += "])}})()";
  return script;
}

}  // namespace tolvi::bridge
