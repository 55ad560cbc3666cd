// The capture question: the committed page's origin (never its path or a frame's) and what
// is asked for.

#include "platform/permission.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvi::platform {
namespace {

// Compares the whole question for a page address and a set of requested devices. The address is
// cut down to scheme, host and any written port, and one without such an origin, like about:blank
// or an empty string, reads "This page".
TEST(PermissionQuestion, NamesTheCommittedOriginAndWhatIsAsked) {
  struct Case {
    std::string url;
    CaptureRequest request;
    std::string question;
  };
  // Video and audio together are joined in one question. Display takes precedence over video: the
  // row that sets both asks about the screen and does not mention the camera.
  const std::vector<Case> cases = {
      {"https://app.tolvi.pro/projects/1?x=2#y",
       {.video = true},
       "Allow https://app.tolvi.pro or content it embeds to use your camera?"},
      {"http://127.0.0.1:8080/",
       {.audio = true},
       "Allow http://127.0.0.1:8080 or content it embeds to use your microphone?"},
      {"https://app.tolvi.pro/",
       {.video = true, .audio = true},
       "Allow https://app.tolvi.pro or content it embeds to use your camera and microphone?"},
      {"https://app.tolvi.pro/",
       {.video = true, .display = true},
       "Allow https://app.tolvi.pro or content it embeds to share your screen?"},
      {"about:blank", {.video = true}, "Allow This page or content it embeds to use your camera?"},
      {"", {.audio = true}, "Allow This page or content it embeds to use your microphone?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(permission_question(c.url, c.request), c.question);
  }
}

}  // namespace
}  // namespace tolvi::platform
