#pragma once
// The question a backend puts to the user when a page asks for a capture device. Every
// backend asks it the same way.

#include <string>
#include <string_view>

namespace tolvi::platform {

struct CaptureRequest {
  bool video = false;
  bool audio = false;
  bool display = false;  // the screen
};

// "Allow <origin> or content it embeds to <what>?", naming the origin of the top frame's
// committed document `page_url` (a frame of another origin inside the page may be the one
// asking; the user can only judge the page). A page of no origin is "This page".
std::string permission_question(std::string_view page_url, const CaptureRequest& request);

}  // namespace tolvi::platform
