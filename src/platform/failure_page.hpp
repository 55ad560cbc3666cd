#pragma once
// The pages a window shows in place of the hosted application when it cannot show it: the
// connection failed, the server's certificate failed its checks, the load failed for another
// reason, or the page's content process kept ending. Each says what went wrong in plain words and
// offers to try again; none offers a way past the problem. Rendered from a compiled-in template
// (pages/failure_page.html) in the window's colours with the product's name and icon.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvi::platform {

// Why a connection failed.
enum class ConnectionProblem {
  offline,         // the computer has no network
  host_not_found,  // the name does not resolve
  refused,         // nothing accepts connections there
  timed_out,       // the server did not answer in time
  failed,          // any other network failure
};

// What is wrong with a secure connection; several may hold at once.
struct CertificateProblems {
  bool untrusted = false;   // issued by no authority this computer trusts
  bool wrong_host = false;  // made out for another address
  bool expired = false;
  bool not_yet_valid = false;
  bool revoked = false;
  bool insecure = false;   // made with an algorithm that is no longer safe
  bool unchecked = false;  // could not be checked for another reason
  bool handshake = false;  // no secure connection could be set up at all
};

struct FailurePage {
  // `load`: any other failure of the main frame's load (a redirect loop, an answer that is not
  // HTTP, ...), said in general words with the engine's own reason beneath.
  enum class Kind { connection, certificate, load, crash };
  Kind kind = Kind::connection;
  // The address that failed: what Retry (or Reload) loads.
  std::string address{};
  // The host named in the text ("" when the address has none).
  std::string host{};
  ConnectionProblem connection = ConnectionProblem::failed;
  CertificateProblems certificate{};
  // For `load`: the web engine's description of the failure ("" when it gave none).
  std::string reason{};
};

// Whether the window tries a page of this kind again by itself (and when the network comes
// back): a failed connection or load may work a moment later; a failed certificate check
// does not pass by being asked again, and a page that kept ending waits for the user.
bool retries_by_itself(FailurePage::Kind kind);

struct Rgb {
  std::uint8_t r = 255;
  std::uint8_t g = 255;
  std::uint8_t b = 255;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// What the pages look like.
struct PageStyle {
  std::string product_name{};
  Rgb background{};        // the window's background colour
  std::string icon_uri{};  // the product's icon as a data: URI, or "" for none
};

// The page's texts, in plain words, before HTML escaping.
struct FailureTexts {
  std::string heading;
  std::vector<std::string> problems;  // one sentence each
  std::string hint;
  std::string button;
  std::string detail;  // a technical line in smaller type ("" for none)
};
FailureTexts failure_texts(const FailurePage& page, std::string_view product_name);

// The complete HTML document.
std::string render_failure_page(const FailurePage& page, const PageStyle& style);

// Text and accent colours that read well on `background`: light ones on a dark colour,
// dark ones on a light colour.
struct Palette {
  Rgb text;
  Rgb muted;
  Rgb button;
  Rgb button_text;
};
Palette palette_for(Rgb background);

// "#rrggbb".
std::string css_colour(Rgb colour);

// `text` with &, <, >, " and ' written as character references.
std::string escape_html(std::string_view text);

}  // namespace tolvi::platform
