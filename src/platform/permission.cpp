/*
 * Builds the capture question from the page's origin and the requested devices.
 */
#include "platform/permission.hpp"

#include "support/url.hpp"

namespace tolvi::platform {

std::string permission_question(std::string_view page_url, const CaptureRequest& request) {
  std::string who = "This page";
  // A URL that does not parse, or whose origin is opaque, keeps the general wording.
  if (auto url = support::Url::parse(page_url); url && !url->origin_is_opaque()) {
    who = url->origin();
  }
  // The first match wins, so display hides the other two flags.
  const char* what = request.display                  ? "share your screen"
                     : request.video && request.audio ? "use your camera and microphone"
                     : request.video                  ? "use your camera"
                                                      : "use your microphone";
  return "Allow " + who + " or content it embeds to " + what + "?";
}

}  // namespace tolvi::platform
