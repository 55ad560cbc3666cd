#pragma once
// Argument decoding shared by every command group: a command reads its named arguments as
// members of the JSON body. Failures are the exact refusal texts the page receives.

#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "bridge/channels.hpp"
#include "bridge/events.hpp"
#include "bridge/invoke.hpp"
#include "bridge/text.hpp"

namespace tolvi::bridge {

// An event name that follows the event-name rule.
struct EventName {
  std::string value;
};

// A channel argument "__CHANNEL__:<callback id>".
struct ChannelRef {
  std::uint32_t id = 0;
};

// Decodes one argument value; the error is the decoder's description (for example
// "invalid type: integer `5`, expected a string"). Specialize for further types, or give
// the type a `static std::expected<T, std::string> from_json(const Json&)`.
template <class T>
struct ArgDecoder;

template <class T>
concept HasFromJson = requires(const Json& value) {
  { T::from_json(value) } -> std::same_as<std::expected<T, std::string>>;
};

template <HasFromJson T>
struct ArgDecoder<T> {
  static std::expected<T, std::string> decode(const Json& value) { return T::from_json(value); }
};

inline std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_json(value) + ", expected " + std::string(expected);
}

template <>
struct ArgDecoder<Json> {
  static std::expected<Json, std::string> decode(const Json& value) { return value; }
};

template <>
struct ArgDecoder<bool> {
  static std::expected<bool, std::string> decode(const Json& value) {
    if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
    return value.get<bool>();
  }
};

template <>
struct ArgDecoder<std::string> {
  static std::expected<std::string, std::string> decode(const Json& value) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    return value.get<std::string>();
  }
};

template <std::integral T>
requires(!std::same_as<T, bool>) struct ArgDecoder<T> {
  static std::string type_name() {
    return (std::is_signed_v<T> ? "i" : "u") + std::to_string(sizeof(T) * 8);
  }
  static std::expected<T, std::string> decode(const Json& value) {
    if (value.is_number_unsigned()) {
      const auto number = value.get<std::uint64_t>();
      if (number <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return static_cast<T>(number);
      }
    } else if (value.is_number_integer()) {
      const auto number = value.get<std::int64_t>();
      if (std::in_range<T>(number)) return static_cast<T>(number);
    } else {
      return std::unexpected(invalid_type(value, type_name()));
    }
    return std::unexpected("invalid value: " + describe_json(value) + ", expected " + type_name());
  }
};

template <std::floating_point T>
struct ArgDecoder<T> {
  static std::expected<T, std::string> decode(const Json& value) {
    if (!value.is_number()) {
      return std::unexpected(invalid_type(value, sizeof(T) == 4 ? "f32" : "f64"));
    }
    return value.get<T>();
  }
};

template <>
struct ArgDecoder<EventName> {
  static std::expected<EventName, std::string> decode(const Json& value) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    auto name = value.get<std::string>();
    if (!is_valid_event_name(name)) return std::unexpected(std::string(invalid_event_name_message));
    return EventName{std::move(name)};
  }
};

template <>
struct ArgDecoder<ChannelRef> {
  static std::expected<ChannelRef, std::string> decode(const Json& value) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    auto id = Channel::parse_id(value.get_ref<const std::string&>());
    if (!id) return std::unexpected(std::move(id.error()));
    return ChannelRef{*id};
  }
};

class Args {
 public:
  // `body` must outlive the Args. `command` is the bare command name ("listen").
  Args(std::string_view command, const Body& body) : command_(command), body_(body) {}

  template <class T>
  std::expected<T, std::string> required(std::string_view key) const {
    auto value = lookup(key);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!*value) {
      return std::unexpected("command " + command_ + " missing required key " + std::string(key));
    }
    return decode<T>(key, **value);
  }

  // Absent and null both mean "not given".
  template <class T>
  std::expected<std::optional<T>, std::string> optional(std::string_view key) const {
    auto value = lookup(key);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!*value || (*value)->is_null()) return std::optional<T>{};
    auto decoded = decode<T>(key, **value);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    return std::optional<T>(std::move(*decoded));
  }

  const Body& body() const { return body_; }
  const std::string& command() const { return command_; }

 private:
  // The member, nullptr when absent; an error for a raw-bytes body.
  std::expected<const Json*, std::string> lookup(std::string_view key) const;

  template <class T>
  std::expected<T, std::string> decode(std::string_view key, const Json& value) const {
    auto decoded = ArgDecoder<T>::decode(value);
    if (!decoded) return std::unexpected(invalid_args(key, decoded.error()));
    return decoded;
  }

  std::string invalid_args(std::string_view key, std::string_view description) const;

  std::string command_;
  const Body& body_;
};

}  // namespace tolvi::bridge
