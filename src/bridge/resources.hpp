#pragma once
// The resource table of one web view: native objects the page refers to by a number (images,
// menus, menu items, tray icons). Ids are never reused within one run of the process; objects
// are shared, so one still in use elsewhere (a menu installed as a window's menu) outlives
// the closing of its id. The table belongs to the page's current document: the shell clears
// it when the web view commits a new document.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>

namespace tolvi::bridge {

using ResourceId = std::uint32_t;

// The name a resource type goes by in refusals ("resource id 7 is not a Menu"). Each type put
// into a table specializes it:
//   template <> struct ResourceType<platform::MenuNode> { static constexpr std::string_view name =
//   "Menu"; };
template <class T>
struct ResourceType;

// "resource id <n> is invalid", "resource id <n> is not a <type>" ("an" before a vowel).
std::string invalid_resource_message(ResourceId id);
std::string wrong_resource_type_message(ResourceId id, std::string_view type);

class Resources {
 public:
  // Adds `object` under a new id.
  template <class T>
  ResourceId add(std::shared_ptr<T> object) {
    return add_entry(Entry{std::type_index(typeid(T)), ResourceType<T>::name, std::move(object)});
  }

  // The object under `id` if it is a T; otherwise the refusal the page gets.
  template <class T>
  std::expected<std::shared_ptr<T>, std::string> get(ResourceId id) const {
    auto entry = find(id);
    if (!entry) return std::unexpected(invalid_resource_message(id));
    if (entry->type != std::type_index(typeid(T))) {
      return std::unexpected(wrong_resource_type_message(id, ResourceType<T>::name));
    }
    return std::static_pointer_cast<T>(entry->object);
  }

  // The id under which the table holds `object`, or a new one for it when it holds it under
  // none (an item the page reaches through a menu it built, say).
  template <class T>
  ResourceId id_for(std::shared_ptr<T> object) {
    if (auto id = find_object(object.get())) return *id;
    return add(std::move(object));
  }

  // The type name of the object under `id`, if any.
  std::optional<std::string_view> type_of(ResourceId id) const;

  // Drops the table's reference under `id`; an unknown id is refused.
  std::expected<void, std::string> close(ResourceId id);

  // Drops every reference (the page's document is gone).
  void clear();
  std::size_t size() const;

 private:
  struct Entry {
    std::type_index type;
    std::string_view type_name;
    std::shared_ptr<void> object;
  };
  ResourceId add_entry(Entry entry);
  std::optional<Entry> find(ResourceId id) const;
  std::optional<ResourceId> find_object(const void* object) const;

  mutable std::mutex mutex_;
  std::map<ResourceId, Entry> entries_;
  std::map<const void*, ResourceId> ids_;  // the latest id of each object
};

}  // namespace tolvi::bridge
