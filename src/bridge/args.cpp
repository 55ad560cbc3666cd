/*
 * Finds a command's named arguments in the request body and words the refusals; the pointer lookup
 * returns refers into that body and is not a copy.
 */
#include "bridge/args.hpp"

namespace tolvi::bridge {

std::expected<const Json*, std::string> Args::lookup(std::string_view key) const {
  const Json* json = std::get_if<Json>(&body_);
  if (!json) {
    return std::unexpected("command " + command_ + " expected a value for key " + std::string(key) +
                           " but the IPC call used a bytes payload");
  }
  // JSON that is not an object, such as null or an array, reads as having no members.
  if (!json->is_object()) return nullptr;
  const auto it = json->find(key);
  return it == json->end() ? nullptr : &*it;
}

std::string Args::invalid_args(std::string_view key, std::string_view description) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ +
         "`: " + std::string(description);
}

}  // namespace tolvi::bridge
