#include "support/json.hpp"

namespace tolvi::support {

std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string json_quote(std::string_view text) { return to_json_text(Json(std::string(text))); }

}  // namespace tolvi::support
