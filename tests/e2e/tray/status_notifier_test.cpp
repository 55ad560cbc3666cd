// The tray icon as a tray host sees it over a real session bus: registration with the
// watcher, the item's properties, the host's calls, the change signals and removal.

#include "platform/gtk/status_notifier.hpp"

#include <unistd.h>

#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bus_fixture.hpp"
#include "menu_nodes.hpp"

namespace tolvi::tray_test {
namespace {

using platform::TrayIconSetup;
using platform::TrayRegistration;
using platform::TrayStatus;
using platform::gtk::StatusNotifierItem;

// Drives a real StatusNotifierItem over the bus and compares what a client reads, calls and hears
// with what was set. Tests build an item and then wait with run_until: with a TestWatcher alive
// the item ends up registered, without one it stays at waiting_for_host, and both states mean that
// the bus is reached and client can talk to it. Host calls come back as text lines in calls, and
// expected property values are written as GVariant text. Icons go in as RGBA and are read back as
// ARGB.
support::Image uniform(std::uint32_t width, std::uint32_t height,
                       std::array<std::uint8_t, 4> rgba) {
  std::vector<std::uint8_t> pixels;
  for (std::uint32_t i = 0; i < width * height; ++i) {
    pixels.insert(pixels.end(), rgba.begin(), rgba.end());
  }
  return image(width, height, std::move(pixels));
}

// The callbacks of recording_setup capture this fixture. Items are locals of the test bodies, so
// they are destroyed before client and calls are.
class StatusNotifierTest : public ::testing::Test {
 protected:
  // A setup whose callbacks write what they got into `calls`.
  TrayIconSetup recording_setup() {
    TrayIconSetup setup;
    setup.id = "tolvi-tray";
    setup.title = "Tolvi";
    // Builds one callback per name. The inner lambda keeps its own copy of name because it
    // outlives this call; record("activate") called with 10 and 20 adds "activate 10 20".
    auto record = [this](std::string name) {
      return [this, name](int x, int y) {
        calls.push_back(name + " " + std::to_string(x) + " " + std::to_string(y));
      };
    };
    setup.on_activate = record("activate");
    setup.on_secondary_activate = record("secondary");
    setup.on_context_menu = record("context");
    // Anything but vertical is written as horizontal, so the text shows which way the orientation
    // string from the bus was understood.
    setup.on_scroll = [this](int delta, platform::ScrollOrientation o) {
      calls.push_back("scroll " + std::to_string(delta) +
                      (o == platform::ScrollOrientation::vertical ? " vertical" : " horizontal"));
    };
    return setup;
  }

  // The state is read anew on each check, and a false result means it was not reached. Callers
  // assert on it, since the bus calls that follow need a connected item.
  bool wait_registration(const StatusNotifierItem& item, TrayRegistration state) {
    return run_until([&] { return item.registration() == state; });
  }

  // Asks by the item's bus name instead of through the object, so the answer is what another
  // program on the bus would get.
  std::expected<Variant, std::string> property(const StatusNotifierItem& item,
                                               const std::string& name) {
    return client.get(item.bus_name(), item_path, item_interface, name);
  }

  // A failed read becomes text too, so a comparison fails with the bus error in its message
  // instead of reading an expected that holds no value.
  std::string property_text(const StatusNotifierItem& item, const std::string& name) {
    auto value = property(item, name);
    return value ? print(value->get()) : "error: " + value.error();
  }

  BusClient client;
  std::vector<std::string> calls;
};

TEST_F(StatusNotifierTest, RegistersWithTheWatcherByItsOwnBusName) {
  TestWatcher watcher;
  StatusNotifierItem first(recording_setup());
  StatusNotifierItem second(recording_setup());

  // Both names carry the same process id, so the number at the end is what keeps two icons of one
  // process apart. The dots are escaped, and regex_match needs the whole name to fit.
  const std::regex pattern("org\\.kde\\.StatusNotifierItem-" + std::to_string(getpid()) +
                           "-[0-9]+");
  EXPECT_TRUE(std::regex_match(first.bus_name(), pattern)) << first.bus_name();
  EXPECT_TRUE(std::regex_match(second.bus_name(), pattern)) << second.bus_name();
  EXPECT_NE(first.bus_name(), second.bus_name());

  ASSERT_TRUE(wait_registration(first, TrayRegistration::registered));
  ASSERT_TRUE(wait_registration(second, TrayRegistration::registered));
  // Each icon reaches the bus on its own connection: they may register in either order.
  const std::set<std::string> registered(watcher.items().begin(), watcher.items().end());
  EXPECT_EQ(registered, (std::set<std::string>{first.bus_name(), second.bus_name()}));
  // The set above hides duplicates: had one icon registered twice, the set would still hold two
  // names but this list three.
  EXPECT_EQ(watcher.items().size(), 2u);
  EXPECT_TRUE(client.name_has_owner(first.bus_name()));
}

TEST_F(StatusNotifierTest, PropertiesReadBackAsSet) {
  TestWatcher watcher;
  TrayIconSetup setup = recording_setup();
  setup.id = "tolvi-main";
  setup.title = "Tolvi PRO";
  setup.tooltip = {"Tolvi PRO", "2 new messages"};
  setup.status = TrayStatus::active;
  setup.item_is_menu = true;
  StatusNotifierItem item(std::move(setup));
  ASSERT_TRUE(wait_registration(item, TrayRegistration::registered));

  // What a tray host reads back, in GVariant text.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Category", "'ApplicationStatus'"},
      {"Id", "'tolvi-main'"},
      {"Title", "'Tolvi PRO'"},
      {"Status", "'Active'"},
      {"WindowId", "0"},
      {"IconName", "''"},
      {"IconThemePath", "''"},
      {"IconPixmap", "@a(iiay) []"},
      {"AttentionIconName", "''"},
      {"AttentionIconPixmap", "@a(iiay) []"},
      {"AttentionMovieName", "''"},
      {"OverlayIconName", "''"},
      {"OverlayIconPixmap", "@a(iiay) []"},
      {"ToolTip", "('', @a(iiay) [], 'Tolvi PRO', '2 new messages')"},
      {"ItemIsMenu", "true"},
      {"Menu", "objectpath '/NO_DBUSMENU'"},
  };
  // The reply is a tuple around one dictionary of names to values, which is why child 0 is taken
  // from it below.
  auto all = client.call(item.bus_name(), item_path, "org.freedesktop.DBus.Properties", "GetAll",
                         g_variant_new("(s)", item_interface));
  ASSERT_TRUE(all) << all.error();
  Variant dict(g_variant_get_child_value(all->get(), 0));
  // Catches a property that is published but not in the table; the lookups in the loop catch the
  // opposite, one that is in the table but not published.
  EXPECT_EQ(g_variant_n_children(dict.get()), expected.size());
  for (const auto& [name, text] : expected) {
    // The null type accepts a value of whatever type, and a missing name gives null. The type is
    // checked by the comparison that follows.
    Variant value(g_variant_lookup_value(dict.get(), name.c_str(), nullptr));
    ASSERT_TRUE(value) << name;
    Variant want = parse(text);
    // Equality covers the type as well as the content: a bare 0 in GVariant text is an int32, so a
    // WindowId of another integer type would fail. This is also why the empty arrays in the table
    // spell out their type.
    EXPECT_TRUE(g_variant_equal(value.get(), want.get()))
        << name << ": " << print(value.get()) << ", expected " << text;
    // Get answers the same as GetAll.
    EXPECT_EQ(property_text(item, name), print(value.get())) << name;
  }
}

// The pixels of each IconPixmap entry: its size and ARGB bytes.
struct Pixmap {
  int width = 0;
  int height = 0;
  // Rows from the top, four bytes a pixel: pixel (x, y) starts at (y * width + x) * 4, and a 3 by
  // 2 image takes 24 bytes.
  std::vector<std::uint8_t> argb;
};

// Expects an array of (width, height, bytes) entries and copies them out, so the result stays
// valid after value is released. An empty array gives an empty vector.
std::vector<Pixmap> pixmaps_of(GVariant* value) {
  std::vector<Pixmap> out;
  for (gsize i = 0; i < g_variant_n_children(value); ++i) {
    Pixmap p;
    GVariant* bytes = nullptr;
    Variant entry(g_variant_get_child_value(value, i));
    // The @ay format hands out the byte array as a variant with a reference of its own, which has
    // to be released by hand below.
    g_variant_get(entry.get(), "(ii@ay)", &p.width, &p.height, &bytes);
    gsize n = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &n, 1));
    // Copied before the unref, because data points into memory that bytes owns.
    p.argb.assign(data, data + n);
    g_variant_unref(bytes);
    out.push_back(std::move(p));
  }
  return out;
}

TEST_F(StatusNotifierTest, IconPixmapHoldsTheOwnSizeExactlyAsNetworkOrderArgb) {
  // Three by two pixels, each different, with straight (not premultiplied) alpha.
  const support::Image pixels = image(3, 2, {255, 0,  0,  255, 0,  255, 0,  128, 0,   0, 255, 0,
                                             10,  20, 30, 40,  50, 60,  70, 80,  200, 1, 2,   255});
  TrayIconSetup setup = recording_setup();
  setup.icon = pixels;
  StatusNotifierItem item(std::move(setup));
  ASSERT_TRUE(wait_registration(item, TrayRegistration::waiting_for_host));

  auto value = property(item, "IconPixmap");
  ASSERT_TRUE(value) << value.error();
  const std::vector<Pixmap> pixmaps = pixmaps_of(value->get());
  ASSERT_FALSE(pixmaps.empty());
  // The image's own size comes first because entries run from small to large and 3 by 2 is below
  // the smallest tray size, 16.
  EXPECT_EQ(pixmaps[0].width, 3);
  EXPECT_EQ(pixmaps[0].height, 2);
  // Alpha moves to the front and the colours stay as they were: 10, 20, 30, 40 becomes 40, 10, 20,
  // 30. Premultiplying would turn the second pixel's green from 255 into 128, and would wipe out
  // the blue of the third, whose alpha is 0.
  const std::vector<std::uint8_t> argb = {255, 255, 0,  0,  128, 0,  255, 0,  0,   0,   0, 255,
                                          40,  10,  20, 30, 80,  50, 60,  70, 255, 200, 1, 2};
  EXPECT_EQ(pixmaps[0].argb, argb);
}

// Each IconPixmap entry in size order; inside the area the image covers, every pixel must be
// the uniform colour (A, R, G, B), and outside it fully transparent.
struct PixmapCase {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
  // Entry sizes and the covered box (x, y, w, h) in each, smallest first.
  std::vector<std::array<int, 6>> entries;
};

TEST_F(StatusNotifierTest, IconPixmapScalesIntoTheTraySizesKeepingTheAspectRatio) {
  // Entries are the squares 16, 22, 32 and 48 plus the image's own size, unless that is already
  // one of them. The longer side fills the square and the margin is halved, rounding down: 4 by 2
  // in 22 scales by 5.5 to 22 by 11, leaving 11 rows, so the box starts at row 5.
  const std::vector<PixmapCase> cases = {
      {"a square image of a tray size is not repeated",
       32,
       32,
       {{16, 16, 0, 0, 16, 16},
        {22, 22, 0, 0, 22, 22},
        {32, 32, 0, 0, 32, 32},
        {48, 48, 0, 0, 48, 48}}},
      {"a wide image is centred in each square",
       4,
       2,
       {{4, 2, 0, 0, 4, 2},
        {16, 16, 0, 4, 16, 8},
        {22, 22, 0, 5, 22, 11},
        {32, 32, 0, 8, 32, 16},
        {48, 48, 0, 12, 48, 24}}},
      {"a tall image is centred in each square",
       10,
       20,
       {{10, 20, 0, 0, 10, 20},
        {16, 16, 4, 0, 8, 16},
        {22, 22, 5, 0, 11, 22},
        {32, 32, 8, 0, 16, 32},
        {48, 48, 12, 0, 24, 48}}},
      {"an image over 256 pixels travels scaled down to 256",
       1024,
       512,
       {{16, 16, 0, 4, 16, 8},
        {22, 22, 0, 5, 22, 11},
        {32, 32, 0, 8, 32, 16},
        {48, 48, 0, 12, 48, 24},
        {256, 128, 0, 0, 256, 128}}},
  };
  // One flat colour keeps its value under scaling, so the check depends on where the image lies
  // and not on how pixels are blended. The alpha of 128 would show up premultiplied colours.
  const std::array<std::uint8_t, 4> colour = {200, 100, 50, 128};
  for (const PixmapCase& c : cases) {
    SCOPED_TRACE(c.name);
    TrayIconSetup setup = recording_setup();
    setup.icon = uniform(c.width, c.height, colour);
    StatusNotifierItem item(std::move(setup));
    ASSERT_TRUE(wait_registration(item, TrayRegistration::waiting_for_host));
    auto value = property(item, "IconPixmap");
    ASSERT_TRUE(value) << value.error();
    const std::vector<Pixmap> pixmaps = pixmaps_of(value->get());
    // Has to stop the test on a mismatch, since the loop uses the same index for both lists.
    ASSERT_EQ(pixmaps.size(), c.entries.size());
    for (std::size_t i = 0; i < pixmaps.size(); ++i) {
      const Pixmap& p = pixmaps[i];
      const auto [width, height, bx, by, bw, bh] = c.entries[i];
      ASSERT_EQ(p.width, width) << "entry " << i;
      ASSERT_EQ(p.height, height) << "entry " << i;
      // Guards the pixel pointer below: with fewer bytes than width * height * 4 the loops would
      // read past the end.
      ASSERT_EQ(p.argb.size(), std::size_t(width) * height * 4);
      // Bad pixels are counted and reported once per entry; an expectation per pixel could print
      // up to 32768 failures for the 256 by 128 entry.
      int wrong = 0;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const std::uint8_t* px = &p.argb[(std::size_t(y) * width + x) * 4];
          // The far edges are outside the box: with top 5 and height 11, rows 5 to 15 are covered
          // and row 16 must be transparent.
          const bool inside = x >= bx && x < bx + bw && y >= by && y < by + bh;
          const std::array<std::uint8_t, 4> want =
              inside ? std::array<std::uint8_t, 4>{colour[3], colour[0], colour[1], colour[2]}
                     : std::array<std::uint8_t, 4>{0, 0, 0, 0};
          if (!std::equal(want.begin(), want.end(), px)) ++wrong;
        }
      }
      EXPECT_EQ(wrong, 0) << "entry " << i << " (" << width << "x" << height << ")";
    }
  }
}

TEST_F(StatusNotifierTest, HostCallsReachTheCallbacks) {
  StatusNotifierItem item(recording_setup());
  ASSERT_TRUE(wait_registration(item, TrayRegistration::waiting_for_host));
  struct Case {
    const char* method;
    const char* arguments;
    const char* call;
  };
  // Includes negative coordinates and a negative delta, and an orientation with a capital letter,
  // which has to be understood like the lower-case form.
  const std::vector<Case> cases = {
      {"Activate", "(10, 20)", "activate 10 20"},
      {"SecondaryActivate", "(-5, 7)", "secondary -5 7"},
      {"ContextMenu", "(100, 200)", "context 100 200"},
      {"Scroll", "(3, 'vertical')", "scroll 3 vertical"},
      {"Scroll", "(-1, 'Horizontal')", "scroll -1 horizontal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    calls.clear();
    Variant arguments = parse(c.arguments);
    auto reply = client.call(item.bus_name(), item_path, item_interface, c.method,
                             g_variant_ref(arguments.get()));
    ASSERT_TRUE(reply) << reply.error();
    // Compared right after the reply with no further wait, so the callback has to run before the
    // call is answered. Comparing the whole list also catches a second callback fired by the same
    // call.
    EXPECT_EQ(calls, std::vector<std::string>{c.call});
  }
  // A method the interface does not have must come back as an error, not as an empty reply or a
  // call left hanging.
  auto unknown =
      client.call(item.bus_name(), item_path, item_interface, "Explode", g_variant_new("()"));
  EXPECT_FALSE(unknown);
}

// Each change is announced with one of the item's own New* signals, which hosts that read
// the item again on them act on (ItemIsMenu and Menu have none of their own: NewTitle, on
// which such hosts read the whole item), and with PropertiesChanged for hosts that read that.
TEST_F(StatusNotifierTest, SettersEmitTheirSignalAndThePropertyFollows) {
  StatusNotifierItem item(recording_setup());
  ASSERT_TRUE(wait_registration(item, TrayRegistration::waiting_for_host));
  struct Step {
    const char* what;
    std::function<void(StatusNotifierItem&)> change;
    const char* signal;     // on /StatusNotifierItem
    const char* arguments;  // the signal's, in GVariant text
    const char* property;
    const char* value;  // in GVariant text; null: pixmaps, checked below
  };
  // The steps run in order on one item and build on each other: "no icon" and "no menu" take away
  // what the step before them set, and the three status steps each move to a different status.
  const std::vector<Step> steps = {
      {"title", [](auto& i) { i.set_title("Second"); }, "NewTitle", "()", "Title", "'Second'"},
      {"tooltip",
       [](auto& i) {
         i.set_tooltip({"Tip", "More"});
       },
       "NewToolTip", "()", "ToolTip", "('', @a(iiay) [], 'Tip', 'More')"},
      {"passive", [](auto& i) { i.set_status(TrayStatus::passive); }, "NewStatus", "('Passive',)",
       "Status", "'Passive'"},
      {"attention", [](auto& i) { i.set_status(TrayStatus::needs_attention); }, "NewStatus",
       "('NeedsAttention',)", "Status", "'NeedsAttention'"},
      {"active", [](auto& i) { i.set_status(TrayStatus::active); }, "NewStatus", "('Active',)",
       "Status", "'Active'"},
      {"icon",
       [](auto& i) {
         i.set_icon(uniform(1, 1, {1, 2, 3, 4}));
       },
       "NewIcon", "()", "IconPixmap", nullptr},
      {"no icon", [](auto& i) { i.set_icon({}); }, "NewIcon", "()", "IconPixmap", "@a(iiay) []"},
      {"item is menu", [](auto& i) { i.set_item_is_menu(true); }, "NewTitle", "()", "ItemIsMenu",
       "true"},
      {"menu", [](auto& i) { i.set_menu(menu({menu_item("a", "A")})); }, "NewTitle", "()", "Menu",
       "objectpath '/MenuBar'"},
      {"no menu", [](auto& i) { i.set_menu(nullptr); }, "NewTitle", "()", "Menu",
       "objectpath '/NO_DBUSMENU'"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Without this a signal of an earlier step could satisfy the wait: NewTitle is expected by
    // four of the steps.
    client.signals().clear();
    step.change(item);
    // Gives the position of the signal in client.signals(), or a negative number when none came,
    // so it must be checked before it is used as an index.
    const int index = client.wait_signal(step.signal, item_path);
    ASSERT_GE(index, 0) << "no " << step.signal;
    EXPECT_EQ(print(client.signals()[index].parameters.get()), print(parse(step.arguments).get()));
    const int changed = client.wait_signal("PropertiesChanged", item_path);
    ASSERT_GE(changed, 0) << "no PropertiesChanged";
    // PropertiesChanged carries the interface name, the changed values and the names of
    // invalidated properties. Child 1 is the values, so a property that is merely listed as
    // invalidated fails the lookup below.
    Variant announced(g_variant_get_child_value(client.signals()[changed].parameters.get(), 1));
    Variant value(g_variant_lookup_value(announced.get(), step.property, nullptr));
    ASSERT_TRUE(value) << print(announced.get());
    if (step.value) {
      EXPECT_EQ(print(value.get()), print(parse(step.value).get()));
      EXPECT_EQ(property_text(item, step.property), print(parse(step.value).get()));
    } else {
      // Five pixmaps are too long to write as text, so the announced value is compared with the
      // one Get returns, and then the first entry is checked by its bytes.
      auto read = property(item, step.property);
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(print(value.get()), print(read->get()));
      const std::vector<Pixmap> pixmaps = pixmaps_of(read->get());
      // The 1 by 1 image itself and the four tray squares.
      ASSERT_EQ(pixmaps.size(), 5u);
      EXPECT_EQ(pixmaps[0].argb, (std::vector<std::uint8_t>{4, 1, 2, 3}));
    }
  }
}

TEST_F(StatusNotifierTest, ChangesMadeBeforeTheBusIsReachedAreWhatTheHostReads) {
  TestWatcher watcher;
  StatusNotifierItem item(recording_setup());
  // The constructor returns while the connection is still being made. A wait placed before the
  // setters would let the item register first, and the test would no longer cover early changes.
  EXPECT_EQ(item.registration(), TrayRegistration::connecting);
  item.set_title("Later");
  item.set_status(TrayStatus::passive);
  item.set_menu(menu({menu_item("x", "X")}));
  ASSERT_TRUE(wait_registration(item, TrayRegistration::registered));
  EXPECT_EQ(property_text(item, "Title"), "'Later'");
  EXPECT_EQ(property_text(item, "Status"), "'Passive'");
  EXPECT_EQ(property_text(item, "Menu"), "objectpath '/MenuBar'");
}

TEST_F(StatusNotifierTest, RemovalTakesTheIconOffTheBusAndOutOfTheWatcher) {
  TestWatcher watcher;
  auto item = std::make_unique<StatusNotifierItem>(recording_setup());
  // A copy, because the name is still needed after the item is destroyed.
  const std::string name = item->bus_name();
  ASSERT_TRUE(wait_registration(*item, TrayRegistration::registered));
  ASSERT_TRUE(watcher.has_item(name));

  item.reset();
  // The watcher learns of the removal through the bus, so it has to be waited for. Once it has,
  // the name must already be without an owner, which is why the last check does not wait.
  ASSERT_TRUE(run_until([&] { return !watcher.unregistered().empty(); }));
  EXPECT_EQ(watcher.unregistered(), std::vector<std::string>{name});
  EXPECT_TRUE(watcher.items().empty());
  EXPECT_FALSE(client.name_has_owner(name));
}

TEST_F(StatusNotifierTest, AWatcherThatAppearsLaterGetsTheIcon) {
  StatusNotifierItem item(recording_setup());
  ASSERT_TRUE(wait_registration(item, TrayRegistration::waiting_for_host));
  EXPECT_TRUE(client.name_has_owner(item.bus_name()));

  {
    // Lives until the end of this block; its destruction plays the part of the tray host going
    // away.
    TestWatcher watcher;
    // Two waits, as the watcher may list the icon before the item knows that its registration was
    // accepted.
    ASSERT_TRUE(run_until([&] { return watcher.has_item(item.bus_name()); }));
    ASSERT_TRUE(wait_registration(item, TrayRegistration::registered));
  }
  // The tray host restarts: the icon goes back to waiting, then registers with the new one.
  ASSERT_TRUE(wait_registration(item, TrayRegistration::waiting_for_host));
  // Created after the item is seen waiting again, so the last wait cannot be met by the registered
  // state left from the first watcher.
  TestWatcher restarted;
  ASSERT_TRUE(run_until([&] { return restarted.has_item(item.bus_name()); }));
  EXPECT_TRUE(wait_registration(item, TrayRegistration::registered));
}

TEST_F(StatusNotifierTest, ACallbackMayRemoveTheIcon) {
  // Declared before the setup because the callback captures it by reference, and filled in
  // afterwards.
  std::unique_ptr<StatusNotifierItem> item;
  TrayIconSetup setup = recording_setup();
  // Destroys the item from inside its own callback, while it is still handling the Activate call.
  setup.on_activate = [&](int, int) { item.reset(); };
  item = std::make_unique<StatusNotifierItem>(std::move(setup));
  const std::string name = item->bus_name();
  ASSERT_TRUE(wait_registration(*item, TrayRegistration::waiting_for_host));
  auto reply =
      client.call(name, item_path, item_interface, "Activate", g_variant_new("(ii)", 1, 2));
  // The caller still gets a normal reply although the object that took the call is gone by then.
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(item, nullptr);
  // The name may be given up a little after the reply, so this is waited for, using the saved name
  // since item is null.
  EXPECT_TRUE(run_until([&] { return !client.name_has_owner(name); }));
}

}  // namespace
}  // namespace tolvi::tray_test
