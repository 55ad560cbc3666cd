#include "bridge/drag.hpp"

#include "bridge/events.hpp"
#include "bridge/percent_decoding.hpp"

namespace tolvi::bridge {

std::string_view drag_event_name(DragPhase phase) {
  switch (phase) {
    case DragPhase::entered:
      return event_names::drag_entered;
    case DragPhase::over:
      return event_names::drag_over;
    case DragPhase::dropped:
      return event_names::drag_dropped;
    case DragPhase::left:
      return event_names::drag_left;
  }
  return event_names::drag_left;
}

Json drag_payload(const DragEvent& event) {
  // Doubles, not integers: the page sees 120.0 exactly as a native point would print.
  Json position = {{"x", static_cast<double>(event.x)}, {"y", static_cast<double>(event.y)}};
  switch (event.phase) {
    case DragPhase::entered:
    case DragPhase::dropped:
      return {{"paths", event.paths}, {"position", std::move(position)}};
    case DragPhase::over:
      return {{"position", std::move(position)}};
    case DragPhase::left:
      break;
  }
  return nullptr;
}

void emit_drag_event(Events& events, const std::string& webview_label, const DragEvent& event) {
  events.emit(drag_event_name(event.phase), drag_payload(event),
              EventTarget{EventTarget::Kind::any_label, webview_label});
}

namespace {

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The decoded path of one "file:" URI, or "" when it does not name a local file.
std::string path_of_file_uri(std::string_view uri) {
  if (!starts_with_ci(uri, "file:")) return {};
  std::string_view rest = uri.substr(5);
  if (auto cut = rest.find_first_of("?#"); cut != std::string_view::npos) {
    rest = rest.substr(0, cut);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return {};
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !(host.size() == 9 && starts_with_ci(host, "localhost"))) return {};
    rest = rest.substr(slash);
  }
  if (!rest.starts_with('/')) return {};
  std::string path = percent_decode(rest);
  // A NUL cannot be part of a file name; such a URI names nothing.
  if (path.find('\0') != std::string::npos) return {};
  return path;
}

}  // namespace

std::vector<std::string> paths_from_uri_list(std::string_view uri_list) {
  std::vector<std::string> paths;
  while (!uri_list.empty()) {
    const auto end = uri_list.find('\n');
    std::string_view line = uri_list.substr(0, end);
    uri_list = end == std::string_view::npos ? std::string_view{} : uri_list.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\0')) {
      line.remove_suffix(1);
    }
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    if (std::string path = path_of_file_uri(line); !path.empty()) {
      paths.push_back(std::move(path));
    }
  }
  return paths;
}

}  // namespace tolvi::bridge
