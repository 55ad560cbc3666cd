#include "bridge/resources.hpp"

#include <atomic>
#include <limits>

#include "support/fatal.hpp"

namespace tolvi::bridge {
namespace {

// Shared by every table, so an id never names two objects in one run of the process.
std::atomic<std::uint64_t> next_id{1};

}  // namespace

std::string invalid_resource_message(ResourceId id) {
  return "resource id " + std::to_string(id) + " is invalid";
}

std::string wrong_resource_type_message(ResourceId id, std::string_view type) {
  // Type names are English nouns: "an Image", "a Menu".
  const bool vowel = !type.empty() && std::string_view("AEIOU").find(type.front()) != type.npos;
  return "resource id " + std::to_string(id) + (vowel ? " is not an " : " is not a ") +
         std::string(type);
}

ResourceId Resources::add_entry(Entry entry) {
  const std::uint64_t id = next_id.fetch_add(1);
  if (id > std::numeric_limits<ResourceId>::max()) support::fatal("resource ids are used up");
  std::lock_guard lock(mutex_);
  ids_[entry.object.get()] = static_cast<ResourceId>(id);
  entries_.emplace(static_cast<ResourceId>(id), std::move(entry));
  return static_cast<ResourceId>(id);
}

std::optional<Resources::Entry> Resources::find(ResourceId id) const {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(id);
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

std::optional<ResourceId> Resources::find_object(const void* object) const {
  std::lock_guard lock(mutex_);
  auto found = ids_.find(object);
  if (found == ids_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string_view> Resources::type_of(ResourceId id) const {
  auto entry = find(id);
  if (!entry) return std::nullopt;
  return entry->type_name;
}

std::expected<void, std::string> Resources::close(ResourceId id) {
  std::shared_ptr<void> released;  // dropped after the lock
  std::lock_guard lock(mutex_);
  auto found = entries_.find(id);
  if (found == entries_.end()) return std::unexpected(invalid_resource_message(id));
  released = std::move(found->second.object);
  if (auto latest = ids_.find(released.get()); latest != ids_.end() && latest->second == id) {
    // Another id may still hold the object; the reverse entry names it then.
    ids_.erase(latest);
    for (const auto& [other, entry] : entries_) {
      if (other != id && entry.object == released) ids_[released.get()] = other;
    }
  }
  entries_.erase(found);
  return {};
}

void Resources::clear() {
  std::map<ResourceId, Entry> released;  // dropped after the lock
  std::lock_guard lock(mutex_);
  released.swap(entries_);
  ids_.clear();
}

std::size_t Resources::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace tolvi::bridge
