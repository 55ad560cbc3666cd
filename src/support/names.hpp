#pragma once
// Tables that give values their written names: the kinds, keys and directories that the page
// names in its arguments. A table is a constexpr array of Named entries, written as
// `std::to_array<Named<T>>({{"Name", value}, ...})`; several names may stand for one value,
// and the first of them is the one a value is written as.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolvi::support {

template <class T>
struct Named {
  std::string_view name;
  T value;
};

// The value `name` stands for, matched exactly.
template <class T, std::size_t N>
constexpr std::optional<T> value_named(const std::array<Named<T>, N>& table, std::string_view name) {
  for (const Named<T>& entry : table) {
    if (entry.name == name) return entry.value;
  }
  return std::nullopt;
}

// The first name of `value`; empty when the table has none.
template <class T, std::size_t N>
constexpr std::string_view name_of(const std::array<Named<T>, N>& table, const T& value) {
  for (const Named<T>& entry : table) {
    if (entry.value == value) return entry.name;
  }
  return {};
}

// "`A`, `B`, `C`": every name of the table, in order, as refusals list what was expected.
template <class T, std::size_t N>
std::string quoted_names(const std::array<Named<T>, N>& table) {
  std::string text;
  for (const Named<T>& entry : table) {
    if (!text.empty()) text += ", ";
    text += "`";
    text += entry.name;
    text += "`";
  }
  return text;
}

}  // namespace tolvi::support
