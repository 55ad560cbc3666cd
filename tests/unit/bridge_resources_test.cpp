// The resource table: ids never reused, lookup by id and type with the exact refusals, shared
// ownership, and clearing.

#include "bridge/resources.hpp"

#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace tolvi::bridge {

namespace {
struct Picture {
  int pixels = 0;
};
struct Tray {};
}  // namespace

// The specializations stand outside the unnamed namespace because they must be declared in a
// namespace that encloses the primary template. The name is what type_of returns and what refusals
// print, and it need not match the C++ type: Picture is reported as "Image".
template <>
struct ResourceType<Picture> {
  static constexpr std::string_view name = "Image";
};
template <>
struct ResourceType<Tray> {
  static constexpr std::string_view name = "TrayIcon";
};

namespace {

// There are two kinds of refusal: an id that names nothing is "invalid", while an id held under
// another type is "not an Image" or "not a TrayIcon". The article follows the name.
TEST(Resources, LookupByIdAndTypeWithExactRefusals) {
  Resources table;
  const ResourceId picture = table.add(std::make_shared<Picture>(Picture{7}));
  const ResourceId tray = table.add(std::make_shared<Tray>());
  auto found = table.get<Picture>(picture);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ((*found)->pixels, 7);
  EXPECT_EQ(table.type_of(tray), "TrayIcon");

  EXPECT_EQ(table.get<Picture>(tray).error(),
            "resource id " + std::to_string(tray) + " is not an Image");
  EXPECT_EQ(table.get<Tray>(picture).error(),
            "resource id " + std::to_string(picture) + " is not a TrayIcon");
  EXPECT_EQ(table.get<Picture>(0).error(), "resource id 0 is invalid");
  EXPECT_EQ(table.get<Picture>(4294967295u).error(), "resource id 4294967295 is invalid");
  EXPECT_FALSE(table.type_of(0).has_value());
}

// Two tables take turns adding, so ids counted separately in each table would collide in the first
// round. One table is emptied by close and the other by clear, and neither may give an id back:
// three rounds must yield six different ids.
TEST(Resources, IdsAreNeverReusedAcrossTablesClosesAndClears) {
  Resources first;
  Resources second;
  std::set<ResourceId> seen;
  for (int round = 0; round < 3; ++round) {
    const ResourceId a = first.add(std::make_shared<Tray>());
    const ResourceId b = second.add(std::make_shared<Tray>());
    EXPECT_TRUE(seen.insert(a).second) << a;
    EXPECT_TRUE(seen.insert(b).second) << b;
    ASSERT_TRUE(first.close(a));
    second.clear();
  }
  EXPECT_EQ(first.size(), 0u);
  EXPECT_EQ(second.size(), 0u);
  EXPECT_EQ(seen.count(0), 0u) << "0 names nothing";
}

TEST(Resources, CloseDropsOnlyTheTablesReference) {
  Resources table;
  auto picture = std::make_shared<Picture>(Picture{3});
  const ResourceId id = table.add(picture);
  // One reference is the local pointer and the other is the table's.
  EXPECT_EQ(picture.use_count(), 2);
  ASSERT_TRUE(table.close(id));
  EXPECT_EQ(picture.use_count(), 1) << "whoever else holds it keeps it";
  EXPECT_EQ(table.get<Picture>(id).error(), "resource id " + std::to_string(id) + " is invalid");
  // Closing twice is an ordinary refusal with the same text as a failed lookup.
  EXPECT_EQ(table.close(id).error(), "resource id " + std::to_string(id) + " is invalid");
}

// The count of 1 shows that clear released the object itself and did not merely make its id
// unknown.
TEST(Resources, ClearDropsEveryReference) {
  Resources table;
  auto picture = std::make_shared<Picture>();
  const ResourceId a = table.add(picture);
  const ResourceId b = table.add(std::make_shared<Tray>());
  table.clear();
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(picture.use_count(), 1);
  EXPECT_FALSE(table.get<Picture>(a));
  EXPECT_FALSE(table.get<Tray>(b));
}

}  // namespace
TEST(Resources, IdForFindsTheObjectsIdOrAddsIt) {
  Resources table;
  auto picture = std::make_shared<Picture>();
  const ResourceId first = table.add(picture);
  // Asking again for a held object returns its existing id and adds no entry, so the size stays 1.
  EXPECT_EQ(table.id_for(picture), first);
  EXPECT_EQ(table.size(), 1u);
  // An object the table does not hold gets a new id, which it keeps.
  auto other = std::make_shared<Picture>();
  const ResourceId second = table.id_for(other);
  EXPECT_NE(second, first);
  EXPECT_EQ(table.id_for(other), second);
  // Added twice on purpose, closed under the later id: the earlier id still names it.
  const ResourceId again = table.add(picture);
  ASSERT_TRUE(table.close(again));
  EXPECT_EQ(table.id_for(picture), first);
  // Closed entirely: a new id.
  ASSERT_TRUE(table.close(first));
  const ResourceId fresh = table.id_for(picture);
  EXPECT_NE(fresh, first);
  EXPECT_NE(fresh, again);
  table.clear();
  // Clearing must also end the link from object to id; otherwise id_for would return an id that no
  // longer finds anything.
  EXPECT_NE(table.id_for(picture), fresh);
}

}  // namespace tolvi::bridge
