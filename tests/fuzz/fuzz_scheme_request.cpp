// Command-scheme requests as a page (or anything else in the web view) could send them.
// Input layout: the URI up to the first newline, then "Name: value" header lines up to an
// empty line, then the body.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/scheme_transport.hpp"
#include "bridge/text.hpp"

using namespace tolvi::bridge;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  SchemeRequest request;
  request.method = "POST";
  auto line_end = input.find('\n');
  request.uri = std::string(input.substr(0, line_end));
  input = line_end == input.npos ? std::string_view{} : input.substr(line_end + 1);
  while (!input.empty()) {
    line_end = input.find('\n');
    const std::string_view line = input.substr(0, line_end);
    input = line_end == input.npos ? std::string_view{} : input.substr(line_end + 1);
    if (line.empty()) break;
    const auto colon = line.find(':');
    if (colon == line.npos) {
      request.headers.emplace_back(std::string(line), "");
    } else {
      std::string_view value = line.substr(colon + 1);
      if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
  }
  request.body.assign(input.begin(), input.end());

  // The command name is always valid UTF-8.
  const std::string command = command_from_uri(request.uri);
  if (repair_utf8(command) != command) std::abort();

  auto parsed = parse_scheme_request(request);
  if (parsed) {
    if (parsed->command != command) std::abort();
    // Whatever was parsed can be written back out, as a reply would.
    if (const auto* json = std::get_if<Json>(&parsed->body)) {
      (void)scheme_reply(ok(*json));
      (void)scheme_reply(Err{*json});
    } else {
      (void)scheme_reply(OkBytes{std::get<Bytes>(parsed->body)});
    }
  } else {
    (void)scheme_failure(parsed.error());
  }
  return 0;
}
