#pragma once
// Semantic Versioning 2.0.0: parsing and formatting of "MAJOR.MINOR.PATCH[-PRE][+BUILD]".

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tolvi::support {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers, in order
  std::vector<std::string> build;  // build metadata identifiers, in order

  friend bool operator==(const Version&, const Version&) = default;
};

// Parses the whole text; nothing may precede or follow the version. The error names the
// offending text and what is wrong with it.
std::expected<Version, std::string> parse_version(std::string_view text);

// "1.2.3", "1.2.3-alpha.1", "1.2.3+build.5", "1.2.3-rc.1+sha.abc".
std::string to_string(const Version& version);

}  // namespace tolvi::support
