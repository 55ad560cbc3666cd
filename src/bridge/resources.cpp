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
  return "resource id " + std::to_string(id) + " is not a " + std::string(type);
}

ResourceId Resources::add_entry(Entry entry) {
  const std::uint64_t id = next_id.fetch_add(1);
  if (id > std::numeric_limits<ResourceId>::max()) support::fatal("resource ids are used up");
  std::lock_guard lock(mutex_);
  entries_.emplace(static_cast<ResourceId>(id), std::move(entry));
  return static_cast<ResourceId>(id);
}

std::optional<Resources::Entry> Resources::find(ResourceId id) const {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(id);
  if (found == entries_.end()) return std::nullopt;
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
  entries_.erase(found);
  return {};
}

void Resources::clear() {
  std::map<ResourceId, Entry> released;  // dropped after the lock
  std::lock_guard lock(mutex_);
  released.swap(entries_);
}

std::size_t Resources::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace tolvi::bridge
