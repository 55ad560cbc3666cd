/*
 * Turns a description of a failed page load into one finished HTML document. The failure is first
 * worded as plain, unescaped text and a palette is derived from the window's background; the
 * renderer then escapes the text, builds the optional fragments and substitutes everything into
 * the compiled-in template. Nothing is kept between calls, so the result depends only on the
 * arguments and the template. Escaping happens once, at rendering, so wording code must not
 * produce markup.
 */
#include "platform/failure_page.hpp"

#include <cmath>
#include <cstdio>
#include <map>

#include "pages.hpp"

namespace tolvi::platform {
namespace {

// Replaces every "{{name}}" of `text` with its value, in one pass, so that values are
// never read as markers themselves. Unknown names stay as they are.
std::string fill(std::string_view text,
                 const std::map<std::string, std::string, std::less<>>& values) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    // For "a{{x}}b" the opening is found at 1 and the closing at 4, so the name is the single
    // character at 3 and scanning resumes at 6.
    const std::size_t open = text.find("{{", at);
    if (open == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    const std::size_t close = text.find("}}", open + 2);
    // An opening without a closing ends the scan, and the remainder is copied literally.
    if (close == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, open - at));
    const std::string_view name = text.substr(open + 2, close - open - 2);
    // The map's transparent comparator lets the string_view be looked up without building a
    // string.
    if (auto found = values.find(name); found != values.end()) {
      out.append(found->second);
    } else {
      out.append(text.substr(open, close + 2 - open));
    }
    at = close + 2;
  }
  return out;
}

std::string_view kind_name(FailurePage::Kind kind) {
  switch (kind) {
    case FailurePage::Kind::connection:
      return "connection";
    case FailurePage::Kind::certificate:
      return "certificate";
    case FailurePage::Kind::load:
      return "load";
    case FailurePage::Kind::crash:
      return "crash";
  }
  // Reached only when the value matches no enumerator; it keeps the function returning a valid
  // name.
  return "connection";
}

// Relative luminance (WCAG) of an sRGB colour.
double luminance(Rgb colour) {
  const auto linear = [](std::uint8_t channel) {
    const double c = channel / 255.0;
    // Dark channels use the straight segment of the sRGB curve, the others the power curve: 10
    // gives about 0.039 and stays linear, 11 gives about 0.043 and does not.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(colour.r) + 0.7152 * linear(colour.g) + 0.0722 * linear(colour.b);
}

}  // namespace

// Must agree with the hints in failure_texts: the connection and load texts promise an automatic
// retry, the certificate and crash texts do not.
bool retries_by_itself(FailurePage::Kind kind) {
  return kind == FailurePage::Kind::connection || kind == FailurePage::Kind::load;
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Each input character is looked at once and replacements are not rescanned, so "<" becomes
  // "&lt;" and its ampersand is not escaped again.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string css_colour(Rgb colour) {
  // Exactly '#', six hex digits and the terminating null; two padded digits per channel keep the
  // length fixed, as in "#1f2328".
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", unsigned{colour.r}, unsigned{colour.g},
                unsigned{colour.b});
  return text;
}

Palette palette_for(Rgb background) {
  // Whichever of near-white and near-black text contrasts more with the background.
  constexpr Rgb light{0xe8, 0xea, 0xed};
  constexpr Rgb dark{0x1f, 0x23, 0x28};
  const double l = luminance(background);
  // Contrast ratios with the text assumed lighter here and darker below, so a wrong assumption
  // gives a value under 1 and loses. A white background yields about 0.83 against 15.8 and takes
  // dark text; black yields about 17.4 against 0.75 and takes light text.
  const double on_light = (luminance(light) + 0.05) / (l + 0.05);
  const double on_dark = (l + 0.05) / (luminance(dark) + 0.05);
  if (on_light >= on_dark) {
    return {.text = light, .muted = {0x9a, 0xa0, 0xa6}, .button = light, .button_text = dark};
  }
  return {
      .text = dark, .muted = {0x57, 0x60, 0x6a}, .button = dark, .button_text = {0xff, 0xff, 0xff}};
}

FailureTexts failure_texts(const FailurePage& page, std::string_view product_name) {
  const std::string product(product_name);
  const std::string host = page.host.empty() ? "the server" : page.host;
  FailureTexts texts;
  // Fields a case leaves unset stay empty, and the renderer then produces no list items or detail
  // paragraph for them.
  switch (page.kind) {
    case FailurePage::Kind::connection:
      // Being offline is a local condition, so that heading leaves the host out.
      texts.heading = page.connection == ConnectionProblem::offline ? "No network connection"
                                                                    : "Can't reach " + host;
      switch (page.connection) {
        case ConnectionProblem::offline:
          texts.problems = {"This computer is not connected to a network."};
          break;
        case ConnectionProblem::host_not_found:
          texts.problems = {"The address " + host + " could not be found."};
          break;
        case ConnectionProblem::refused:
          texts.problems = {"The server at " + host + " refused the connection."};
          break;
        case ConnectionProblem::timed_out:
          texts.problems = {"The server at " + host + " did not answer in time."};
          break;
        case ConnectionProblem::failed:
          texts.problems = {"The connection to " + host + " failed."};
          break;
      }
      texts.hint =
          product + " tries again by itself and continues as soon as the connection works.";
      texts.button = "Retry";
      break;
    case FailurePage::Kind::certificate: {
      texts.heading = "Can't connect securely to " + host;
      const CertificateProblems& c = page.certificate;
      const std::pair<bool, const char*> problems[] = {
          {c.handshake, "A secure connection could not be set up."},
          {c.untrusted, "The certificate is not trusted."},
          {c.wrong_host, "The certificate is made out for a different address."},
          {c.expired, "The certificate has expired."},
          {c.not_yet_valid, "The certificate is not valid yet."},
          {c.revoked, "The certificate has been revoked."},
          {c.insecure, "The certificate uses a method that is no longer safe."},
          {c.unchecked, "The certificate could not be checked."},
      };
      // Table order is display order, whatever the order of the struct's fields: a certificate
      // that is both expired and for another host lists the host sentence first.
      for (const auto& [holds, sentence] : problems) {
        if (holds) texts.problems.emplace_back(sentence);
      }
      // With no flag set the page would give no cause, so the general sentence stands in.
      if (texts.problems.empty())
        texts.problems.emplace_back("The certificate could not be checked.");
      texts.hint = "To keep your data safe, " + product +
                   " does not open a site whose identity it cannot confirm. If this keeps "
                   "happening, check this computer's date and time and the network you are on.";
      texts.button = "Retry";
      break;
    }
    case FailurePage::Kind::load:
      texts.heading = product + " could not load " + (page.host.empty() ? "the page" : page.host);
      // The engine's reason is passed on unchanged as the detail line, while the problem list
      // stays empty for this kind.
      texts.detail = page.reason;
      texts.hint = product + " tries again by itself and continues as soon as the page loads.";
      texts.button = "Retry";
      break;
    case FailurePage::Kind::crash:
      texts.heading = "The page stopped working";
      texts.problems = {"It closed unexpectedly several times in a short while, so " + product +
                        " stopped reloading it."};
      texts.hint = "If it keeps happening, quit " + product + " and open it again.";
      texts.button = "Reload";
      break;
  }
  return texts;
}

std::string render_failure_page(const FailurePage& page, const PageStyle& style) {
  const FailureTexts texts = failure_texts(page, style.product_name);
  const Palette colours = palette_for(style.background);
  std::string problems;
  for (const std::string& sentence : texts.problems) {
    // The sentence is escaped before the tags go round it, because the assembled list enters the
    // template as markup.
    problems += "<li>" + escape_html(sentence) + "</li>";
  }
  std::string detail;
  if (!texts.detail.empty()) detail = "<p class=\"detail\">" + escape_html(texts.detail) + "</p>";
  std::string icon;
  // Without an icon the whole element is dropped, which avoids an image with an empty source.
  if (!style.icon_uri.empty()) {
    icon = "<img class=\"icon\" alt=\"\" src=\"" + escape_html(style.icon_uri) + "\">";
  }
  // Ready-made fragments (problems, detail, icon) go in as they are; escaping them here would show
  // their tags as text. The colour scheme is told by comparing the text colour with the same
  // literal palette_for uses for light text, so the two must change together or dark backgrounds
  // would be labelled "light".
  return fill(pages::failure_page,
              {{"kind", std::string(kind_name(page.kind))},
               {"product", escape_html(style.product_name)},
               {"heading", escape_html(texts.heading)},
               {"problems", problems},
               {"detail", detail},
               {"hint", escape_html(texts.hint)},
               {"button_label", escape_html(texts.button)},
               {"address", escape_html(page.address)},
               {"icon", icon},
               {"background", css_colour(style.background)},
               {"text", css_colour(colours.text)},
               {"muted", css_colour(colours.muted)},
               {"button_colour", css_colour(colours.button)},
               {"button_text", css_colour(colours.button_text)},
               {"color_scheme", colours.text == Rgb{0xe8, 0xea, 0xed} ? "dark" : "light"}});
}

}  // namespace tolvi::platform
