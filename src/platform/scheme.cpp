/*
 * Scans headers in order; the result points into `headers` and must not outlive it.
 */
#include "platform/scheme.hpp"

#include "support/text.hpp"

namespace tolvi::platform {

const std::string* find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (support::iequals(key, name)) return &value;
  }
  return nullptr;
}

}  // namespace tolvi::platform
