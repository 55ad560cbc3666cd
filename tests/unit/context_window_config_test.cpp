/*
 * Checks the main window's configuration record, the names its fields have in text form, and the
 * context built for a caller-supplied address. The record is unpacked field by field and compared
 * with literals, and window_config_key_index is tried with accepted and rejected spellings. Record
 * and key list share one order: a field's position in the record is its index in
 * window_config_keys, so adding, removing or moving a field means changing both, along with the
 * positions used here. The last test follows a given address into the window, the frontend
 * location and the origin check.
 */
#include "context/window_config.hpp"

#include <gtest/gtest.h>

#include <variant>

#include "context/context.hpp"

namespace tolvi::context {
namespace {

// T is deduced from the argument, and deduction does not convert a plain value to an optional.
// Passing a field that is not an optional therefore fails to compile, so these checks pin the
// field's kind as well as its emptiness.
template <class T>
bool absent(const std::optional<T>& value) {
  return !value.has_value();
}

// Binds the 61 fields by position: the binding fails to compile when the record gains or
// loses a field, and each value is checked at the position the key table gives it.
TEST(WindowConfigTest, MainWindowRecordHasEveryFieldInOrder) {
  // Must stay a named local: the names bound below refer into this context and do not copy the
  // fields.
  const Context context = make_context();
  ASSERT_EQ(context.config.app.windows.size(), 1u);
  const WindowConfig& window = context.config.app.windows[0];
  // The names are attached by position alone, whatever the fields are called in the struct. If
  // width and height traded places there, the check for 1440 would see 900.
  const auto& [label, create, url, user_agent, drag_drop_enabled, center, x, y, width, height,
               min_width, min_height, max_width, max_height, prevent_overflow, resizable,
               maximizable, minimizable, closable, title, fullscreen, focus, focusable, transparent,
               maximized, visible, decorations, always_on_bottom, always_on_top,
               visible_on_all_workspaces, content_protected, skip_taskbar, window_classname, theme,
               title_bar_style, traffic_light_position, hidden_title, accept_first_mouse,
               tabbing_identifier, additional_browser_args, shadow, window_effects, incognito,
               parent, proxy_url, zoom_hotkeys_enabled, browser_extensions_enabled,
               use_https_scheme, devtools, background_color, background_throttling,
               javascript_disabled, allow_link_preview, disable_input_accessory_view,
               data_directory, data_store_identifier, scroll_bar_style, activity_name,
               created_by_activity_name, requested_by_scene_identifier, general_autofill_enabled] =
      window;

  // The trailing numbers count fields from 1, while key indexes count from 0. Title bar style, for
  // example, is number 35 here and index 34 in the key cases below.
  EXPECT_EQ(label, "main");                                              // 1
  EXPECT_TRUE(create);                                                   // 2
  // Stops the test on null, since the next line dereferences the pointer.
  ASSERT_NE(url.external_url(), nullptr);                                // 3
  EXPECT_EQ(url.external_url()->href(), "https://app.tolvi.pro/");       //
  EXPECT_TRUE(absent(user_agent));                                       // 4
  EXPECT_TRUE(drag_drop_enabled);                                        // 5
  EXPECT_TRUE(center);                                                   // 6
  // Fields checked together share one expectation, so a failure names the group and not the field
  // at fault.
  EXPECT_TRUE(absent(x) && absent(y));                                   // 7, 8
  EXPECT_EQ(width, 1440.0);                                              // 9
  EXPECT_EQ(height, 900.0);                                              // 10
  EXPECT_EQ(min_width, 1100.0);                                          // 11
  EXPECT_EQ(min_height, 720.0);                                          // 12
  EXPECT_TRUE(absent(max_width) && absent(max_height));                  // 13, 14
  EXPECT_TRUE(absent(prevent_overflow));                                 // 15
  EXPECT_TRUE(resizable && maximizable && minimizable && closable);      // 16-19
  EXPECT_EQ(title, "Tolvi PRO");                                         // 20
  EXPECT_FALSE(fullscreen);                                              // 21
  EXPECT_TRUE(focus && focusable);                                       // 22, 23
  EXPECT_FALSE(transparent || maximized);                                // 24, 25
  EXPECT_TRUE(visible && decorations);                                   // 26, 27
  EXPECT_FALSE(always_on_bottom || always_on_top);                       // 28, 29
  EXPECT_FALSE(visible_on_all_workspaces || content_protected);          // 30, 31
  EXPECT_FALSE(skip_taskbar);                                            // 32
  EXPECT_TRUE(absent(window_classname) && absent(theme));                // 33, 34
  EXPECT_EQ(title_bar_style, TitleBarStyle::visible);                    // 35
  EXPECT_TRUE(absent(traffic_light_position));                           // 36
  EXPECT_FALSE(hidden_title || accept_first_mouse);                      // 37, 38
  EXPECT_TRUE(absent(tabbing_identifier));                               // 39
  EXPECT_TRUE(absent(additional_browser_args));                          // 40
  EXPECT_TRUE(shadow);                                                   // 41
  EXPECT_TRUE(absent(window_effects));                                   // 42
  EXPECT_FALSE(incognito);                                               // 43
  EXPECT_TRUE(absent(parent) && absent(proxy_url));                      // 44, 45
  EXPECT_FALSE(zoom_hotkeys_enabled || browser_extensions_enabled);      // 46, 47
  EXPECT_FALSE(use_https_scheme);                                        // 48
  EXPECT_TRUE(absent(devtools));                                         // 49
  EXPECT_EQ(background_color, (Color{4, 5, 6, 255}));                    // 50
  EXPECT_TRUE(absent(background_throttling));                            // 51
  EXPECT_FALSE(javascript_disabled);                                     // 52
  EXPECT_TRUE(allow_link_preview);                                       // 53
  EXPECT_FALSE(disable_input_accessory_view);                            // 54
  EXPECT_TRUE(absent(data_directory) && absent(data_store_identifier));  // 55, 56
  EXPECT_EQ(scroll_bar_style, ScrollBarStyle::default_style);            // 57
  EXPECT_TRUE(absent(activity_name) && absent(created_by_activity_name) &&
              absent(requested_by_scene_identifier));  // 58-60
  EXPECT_TRUE(general_autofill_enabled);               // 61
}

TEST(WindowConfigTest, KeysOfTheTextForm) {
  // Must equal the number of names in the binding above.
  EXPECT_EQ(window_config_keys.size(), 61u);
  EXPECT_EQ(window_config_keys.front(), "label");
  EXPECT_EQ(window_config_keys[10], "minWidth");
  EXPECT_EQ(window_config_keys[49], "backgroundColor");
  EXPECT_EQ(window_config_keys.back(), "generalAutofillEnabled");

  struct Case {
    const char* key;
    // A miss needs a value of its own because 0 is a real result, the index of "label".
    std::optional<std::size_t> index;
  };
  // A key is accepted in camel case and, usually, in kebab case, both giving the same index:
  // "minWidth" and "min-width" are 10. The exceptions show that spellings cannot be derived by
  // rule: "window-classname" is refused, while "disable_input_accessory_view" is accepted although
  // "min_width" is not. Letter case must match exactly, and mixed forms such as "min-Width" are
  // refused.
  const Case cases[] = {
      {"label", 0},
      {"minWidth", 10},
      {"min-width", 10},
      {"title-bar-style", 34},
      {"titleBarStyle", 34},
      {"windowClassname", 32},
      {"window-classname", std::nullopt},
      {"disableInputAccessoryView", 53},
      {"disable-input-accessory-view", 53},
      {"disable_input_accessory_view", 53},
      {"min_width", std::nullopt},
      {"MinWidth", std::nullopt},
      {"minwidth", std::nullopt},
      {"min-Width", std::nullopt},
      {"", std::nullopt},
      {"colour", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(window_config_key_index(c.key), c.index) << c.key;
  }
}

TEST(WindowConfigTest, LoopbackContextLoadsTheGivenAddress) {
  // The one argument must reach both the window and the frontend location. If they differed, the
  // window would load a page that app_address does not describe as the application's own.
  const Context context = make_context_for("http://127.0.0.1:41234/");
  const WindowConfig& window = context.config.app.windows.at(0);
  ASSERT_NE(window.url.external_url(), nullptr);
  EXPECT_EQ(window.url.external_url()->href(), "http://127.0.0.1:41234/");
  ASSERT_NE(context.config.build.frontend_address(), nullptr);
  EXPECT_EQ(context.config.build.frontend_address()->href(), "http://127.0.0.1:41234/");
  const AccessControl& access = *context.access_control;
  // Same scheme, host and port but another path: the origin ignores the path, so the page still
  // counts as local.
  const auto page = support::Url::parse("http://127.0.0.1:41234/tests/page.html").value();
  EXPECT_TRUE(access.classify_origin(page).local);
  // The port is one higher, 41235 against 41234. That alone makes it another origin, so a
  // different server on the same loopback host does not count as local.
  const auto other = support::Url::parse("http://127.0.0.1:41235/").value();
  EXPECT_FALSE(access.classify_origin(other).local);
}

}  // namespace
}  // namespace tolvi::context
