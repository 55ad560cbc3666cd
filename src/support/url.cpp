/*
 * Parses URL text, alone or against a base URL, into one normalized string with offsets that mark
 * its components, and answers questions about the components from those offsets. Url::parse gives
 * the input to a UrlParser for a single run, which strips it, feeds it through a state machine and
 * lets finish() make the last correction. The states share the read position p_, the output and
 * the offsets, so each must leave all of them fit for the next. Tables computed at compile time
 * decide which bytes are escaped and where scans stop. A query or fragment offset of 0 means that
 * the part is absent.
 */
#include "support/url.hpp"

#include "support/text.hpp"
#include "support/url_host.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace tolvi::support {
namespace {

constexpr int kEof = -1;
constexpr std::size_t kNpos = std::string::npos;
constexpr char kUpperHex[] = "0123456789ABCDEF";

// Percent-encode sets, one bit each. Bytes >= 0x80 (UTF-8 of non-ASCII code points) are in
// every set.
enum EncodeSet : std::uint8_t {
  kC0ControlSet = 1,
  kFragmentSet = 2,
  kQuerySet = 4,
  kSpecialQuerySet = 8,
  kPathSet = 16,
  kUserinfoSet = 32,
};

// The sets build on one another: query adds to the control set, special query and path add to
// query, userinfo adds to path. Fragment stands apart, with '`' but without '#'. '%' is in none of
// them, so escapes already in the input are not escaped twice.
constexpr std::array<std::uint8_t, 256> make_encode_table() {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    // 0x7F counts as a control character too.
    const bool c0 = c < 0x20 || c > 0x7E;
    const bool fragment = c0 || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    const bool query = c0 || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    const bool special_query = query || c == '\'';
    const bool path = query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    const bool userinfo = path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                          (c >= '[' && c <= '^') || c == '|';
    std::uint8_t bits = 0;
    if (c0) bits |= kC0ControlSet;
    if (fragment) bits |= kFragmentSet;
    if (query) bits |= kQuerySet;
    if (special_query) bits |= kSpecialQuerySet;
    if (path) bits |= kPathSet;
    if (userinfo) bits |= kUserinfoSet;
    table[static_cast<std::size_t>(c)] = bits;
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kEncodeTable = make_encode_table();

// Byte classes for the scanning loops.
enum ByteClass : std::uint8_t {
  kEndsAuthority = 1,  // '/', '?', '#'
  kBackslash = 2,
  kHostSyntax = 4,  // ':', '[', ']'
  kAtSign = 8,
};

// Bytes not listed get 0 and so stop no scan. The classes are single bits, which lets a scan
// combine several into one stop mask.
constexpr std::array<std::uint8_t, 256> make_class_table() {
  std::array<std::uint8_t, 256> table{};
  table['/'] = table['?'] = table['#'] = kEndsAuthority;
  table['\\'] = kBackslash;
  table[':'] = table['['] = table[']'] = kHostSyntax;
  table['@'] = kAtSign;
  return table;
}

constexpr std::array<std::uint8_t, 256> kClassTable = make_class_table();

inline std::uint8_t byte_class(char c) { return kClassTable[static_cast<unsigned char>(c)]; }

// The high half of the byte picks the first digit and the low half the second: 0xE9 becomes "%E9".
inline void append_encoded(std::string& out, unsigned char c, std::uint8_t set) {
  if (kEncodeTable[c] & set) {
    const char escaped[3] = {'%', kUpperHex[c >> 4], kUpperHex[c & 15]};
    out.append(escaped, 3);
  } else {
    out.push_back(static_cast<char>(c));
  }
}

// Copies each run of bytes that need no escape in one append, then escapes the single byte that
// ended the run.
inline void append_encoded(std::string& out, std::string_view text, std::uint8_t set) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = i;
    while (j < text.size() && !(kEncodeTable[static_cast<unsigned char>(text[j])] & set)) ++j;
    out.append(text.data() + i, j - i);
    if (j == text.size()) break;
    append_encoded(out, static_cast<unsigned char>(text[j]), set);
    i = j + 1;
  }
}

using url_host::hex_value;
using url_host::is_alpha;
using url_host::is_digit;
using url_host::is_hex;
using url_host::to_lower;

// "C:" or "C|" (two code points).
constexpr bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// Only the ':' form, which is how path_state leaves a drive letter in a finished file path.
constexpr bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}

// The letter must fill its whole segment: "C:/x" and "C|" count, "C:x" does not.
constexpr bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Segments are tested in their output form, where '%' is left alone, so a dot written as an escape
// has to be recognized here.
bool is_single_dot_segment(std::string_view s) { return s == "." || iequals(s, "%2e"); }

// Each dot takes one byte or three, so only the lengths 2, 4 and 6 can match.
bool is_double_dot_segment(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      return iequals(s, ".%2e") || iequals(s, "%2e.");
    case 6:
      return iequals(s, "%2e%2e");
    default:
      return false;
  }
}

// A special scheme reads '\' as '/' and gets at least "/" as its path; all of them but "file" must
// have a host. The defaults describe any scheme not in the list below.
struct SchemeInfo {
  bool special = false;
  int default_port = -1;  // -1: none
};

// Compares exactly, so the scheme must already be in lower case, as the parser writes it.
SchemeInfo scheme_info(std::string_view scheme) {
  switch (scheme.size()) {
    case 2:
      if (scheme == "ws") return {true, 80};
      break;
    case 3:
      if (scheme == "wss") return {true, 443};
      if (scheme == "ftp") return {true, 21};
      break;
    case 4:
      if (scheme == "http") return {true, 80};
      if (scheme == "file") return {true, -1};
      break;
    case 5:
      if (scheme == "https") return {true, 443};
      break;
    default:
      break;
  }
  return {};
}

using url_host::append_decimal;
using url_host::append_domain_to_ascii;
using url_host::append_ipv4;
using url_host::append_ipv6;
using url_host::ends_in_a_number;
using url_host::is_forbidden_domain_code_point;
using url_host::is_forbidden_host_code_point;
using url_host::parse_ipv4;
using url_host::parse_ipv6;

// Parses a host and appends its serialization to `out`.
bool append_host(std::string_view input, bool not_special, std::string& out, Url::HostKind& kind) {
  // A bracket means IPv6 for every scheme. Text left in `out` by a failure does no harm, since
  // callers then give up the whole parse.
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return false;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return false;
    out.push_back('[');
    append_ipv6(out, *address);
    out.push_back(']');
    kind = Url::HostKind::ipv6;
    return true;
  }
  // Such a host is kept as written: no lower-casing, no decoding and no IPv4 reading, only control
  // and non-ASCII bytes are escaped. It may be empty.
  if (not_special) {
    for (const char c : input) {
      if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return false;
    }
    append_encoded(out, input, kC0ControlSet);
    kind = input.empty() ? Url::HostKind::empty : Url::HostKind::opaque;
    return true;
  }
  if (input.empty()) return false;
  const std::size_t start = out.size();
  // Fast path for the usual host: ASCII without percent-escapes is lower-cased in one pass.
  out.resize(start + input.size());
  // `out` does not grow during the loop, so the pointer stays valid.
  char* write = out.data() + start;
  bool plain = true;
  bool forbidden = false;
  for (const char c : input) {
    const auto byte = static_cast<unsigned char>(c);
    // The half-written copy is dropped below and the host starts over on the slower path.
    if (byte >= 0x80 || byte == '%') {
      plain = false;
      break;
    }
    forbidden |= is_forbidden_domain_code_point(byte);
    *write++ = to_lower(c);
  }
  // A forbidden byte is only noted in the loop, because a later '%' or non-ASCII byte hands the
  // whole host to append_domain_to_ascii, which then gives the verdict.
  if (plain && forbidden) return false;
  if (!plain) {
    out.resize(start);
    const bool ok = input.find('%') != kNpos
                        ? append_domain_to_ascii(percent_decode(input), false, out)
                        : append_domain_to_ascii(input, false, out);
    if (!ok) return false;
  }
  const std::string_view ascii(out.data() + start, out.size() - start);
  // Tested on the finished ASCII form, so escaped or non-ASCII digits are judged as what they
  // turned into. Once this test holds, the host is an IPv4 address or a failure, never a domain.
  if (ends_in_a_number(ascii)) {
    const auto address = parse_ipv4(ascii);
    if (!address) return false;
    // `ascii` looks into `out`, so the text may be cut off only after the address has been read
    // from it.
    out.resize(start);
    append_ipv4(out, *address);
    kind = Url::HostKind::ipv4;
    return true;
  }
  kind = Url::HostKind::domain;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Parser: a single pass over the input that writes the serialization directly into href_ and
// records the component boundaries as it goes.

class UrlParser {
 public:
  // A default-constructed Url (empty href) is no base at all.
  UrlParser(std::string_view input, const Url* base)
      : in_(input), base_(base && !base->href_.empty() ? base : nullptr) {}

  // For one call per parser: finish() moves the result out.
  std::expected<Url, UrlError> run();

 private:
  static std::unexpected<UrlError> failure() { return std::unexpected(UrlError{"invalid URL"}); }

  void strip_input(std::string& cleaned);
  // Runs the state machine on one code point (kEof past the end): one function per state of
  // the URL standard's parser, each returning false when the input is no URL. A state may move
  // p_ back to read a character again; those without a parameter read ahead in in_ themselves.
  bool step(int c);
  bool scheme_start_state(int c);
  bool scheme_state(int c);
  bool no_scheme_state(int c);
  bool special_relative_or_authority_state(int c);
  bool path_or_authority_state(int c);
  bool relative_state(int c);
  bool relative_slash_state(int c);
  bool special_authority_slashes_state(int c);
  bool special_authority_ignore_slashes_state(int c);
  bool authority_state();
  bool host_state();
  bool port_state();
  bool file_state(int c);
  bool file_slash_state(int c);
  bool file_host_state();
  bool path_start_state(int c);
  bool path_state(int c);
  bool opaque_path_state(int c);
  bool query_state(int c);
  bool fragment_state(int c);
  std::expected<Url, UrlError> finish();
  enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
  };

  // Bytes come back as 0 to 255, so none can be mistaken for kEof, and a position outside the
  // input on either side gives kEof. States can therefore look ahead without a bounds check.
  int at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<std::size_t>(i) < in_.size()
               ? static_cast<unsigned char>(in_[static_cast<std::size_t>(i)])
               : kEof;
  }

  // Needs href_ to hold the scheme and nothing else. All later offsets start right after the
  // colon, so a URL that never gets an authority has an empty host range: for "http" the scheme
  // ends at 4 and the others are 5.
  void set_scheme_end() {
    url_.scheme_end_ = static_cast<std::uint32_t>(out().size());
    const SchemeInfo info = scheme_info(out());
    special_ = info.special;
    default_port_ = info.default_port;
    is_file_ = out() == "file";
    out().push_back(':');
    const auto after = static_cast<std::uint32_t>(out().size());
    url_.username_end_ = url_.host_start_ = url_.host_end_ = url_.path_start_ = after;
    url_.host_kind_ = Url::HostKind::none;
  }

  std::string& out() { return url_.href_; }
  std::uint32_t size() const { return static_cast<std::uint32_t>(url_.href_.size()); }

  bool base_is_file() const { return base_ && base_->scheme() == "file"; }

  // Host (with credentials and port) of the base URL; same scheme, so same offsets.
  void copy_base_authority() {
    const Url& b = *base_;
    // Without a host nothing is copied and the path begins right after the colon. This also leaves
    // out the "/." that finish() may have put before the base's path.
    if (b.host_kind_ != Url::HostKind::none) {
      out().append(b.href_, b.scheme_end_ + 1, b.path_start_ - b.scheme_end_ - 1);
      url_.username_end_ = b.username_end_;
      url_.host_start_ = b.host_start_;
      url_.host_end_ = b.host_end_;
      url_.has_port_ = b.has_port_;
      url_.port_ = b.port_;
      url_.host_kind_ = b.host_kind_;
    }
    url_.path_start_ = size();
  }

  // Ends at the query, else at the fragment, else at the end of the text. Testing for 0 works
  // because both offsets always lie behind the scheme.
  std::string_view base_path() const {
    const Url& b = *base_;
    const std::uint32_t end = b.query_start_      ? b.query_start_
                              : b.fragment_start_ ? b.fragment_start_
                                                  : static_cast<std::uint32_t>(b.href_.size());
    return std::string_view(b.href_).substr(b.path_start_, end - b.path_start_);
  }

  void copy_base_path() { out().append(base_path()); }

  // What follows a reference that names no authority, in the base's scheme: the base's host
  // and path, then a query or fragment of its own, a path relative to the base's last
  // segment, or (at the end) the base's query too. A file path that starts with a drive
  // letter replaces the base's path instead.
  void from_base(int c) {
    // The order matters: this sets path_start_, and the path is appended and shortened against it.
    copy_base_authority();
    copy_base_path();
    if (c == '?') {
      begin_query();
      state_ = State::query;
    } else if (c == '#') {
      // A bare fragment keeps the base's query; a query of its own, above, replaces it.
      copy_base_query();
      begin_fragment();
      state_ = State::fragment;
    } else if (c != kEof) {
      if (is_file_ && starts_with_windows_drive_letter(in_.substr(static_cast<std::size_t>(p_)))) {
        out().resize(url_.path_start_);
      } else {
        shorten_path();
      }
      state_ = State::path;
      // run() steps forward after every state, so moving back by one makes the next state read the
      // same character.
      --p_;
    } else {
      copy_base_query();
    }
  }

  // Takes the '?' along but stops before the base's fragment.
  void copy_base_query() {
    const Url& b = *base_;
    if (!b.query_start_) return;
    const std::uint32_t end =
        b.fragment_start_ ? b.fragment_start_ : static_cast<std::uint32_t>(b.href_.size());
    url_.query_start_ = size();
    out().append(b.href_, b.query_start_, end - b.query_start_);
  }

  void write_empty_host() {
    out() += "//";
    url_.username_end_ = url_.host_start_ = url_.host_end_ = url_.path_start_ = size();
    url_.host_kind_ = Url::HostKind::empty;
  }

  // The offset points at the '?' itself. It can't be 0, since the scheme is already written.
  void begin_query() {
    url_.query_start_ = size();
    out().push_back('?');
  }

  void begin_fragment() {
    url_.fragment_start_ = size();
    out().push_back('#');
  }

  // Removes the last segment with its slash, "/a/b" to "/a". A file path that is just a drive,
  // "/C:", stays, so ".." can't climb above it.
  void shorten_path() {
    std::string& o = out();
    const std::size_t path_start = url_.path_start_;
    if (is_file_ && o.size() == path_start + 3 && o[path_start] == '/' &&
        is_normalized_windows_drive_letter(std::string_view(o).substr(path_start + 1))) {
      return;
    }
    const std::size_t last = o.rfind('/');
    // The bound keeps the cut inside the path; without it an empty path would lose part of the
    // "//" before the host.
    if (last != kNpos && last >= path_start) o.resize(last);
  }

  std::string_view in_;
  // Borrowed; it must outlive run().
  const Url* base_;
  Url url_;
  // Signed, because states step back from 0 and scheme_state sets it to -1 to start over.
  std::ptrdiff_t p_ = 0;  // position in in_
  std::ptrdiff_t n_ = 0;  // in_.size()
  State state_ = State::scheme_start;
  // kNpos while no segment is open.
  std::size_t segment_start_ = kNpos;  // where the current path segment's '/' is in href_
  bool special_ = false;
  bool is_file_ = false;
  int default_port_ = -1;
};

std::expected<Url, UrlError> UrlParser::run() {
  // Lives here because in_ may look into it until the parse is done.
  std::string cleaned;
  strip_input(cleaned);
  // Offsets have 32 bits and one byte can grow to three when escaped, so long input is refused
  // early. finish() checks the real total, which may include text from the base.
  if (in_.size() > std::numeric_limits<std::uint32_t>::max() / 4) return failure();
  out().reserve(in_.size() + (base_ ? base_->href_.size() : 0) + 1);
  n_ = static_cast<std::ptrdiff_t>(in_.size());

  for (p_ = 0;; ++p_) {
    if (!step(at(p_))) return failure();
    // Tested after the step, so the end of input reaches a state as kEof. A state that moves p_
    // back there gets the loop to go on, and the next state sees the end too.
    if (p_ >= n_) break;
  }
  return finish();
}

// Leading and trailing C0 controls and spaces go; tabs and newlines anywhere go. `cleaned`
// holds the input when characters had to be taken out of its middle.
void UrlParser::strip_input(std::string& cleaned) {
  while (!in_.empty() && static_cast<unsigned char>(in_.front()) <= 0x20) in_.remove_prefix(1);
  while (!in_.empty() && static_cast<unsigned char>(in_.back()) <= 0x20) in_.remove_suffix(1);
  const bool has_tab_or_newline =
      std::ranges::any_of(in_, [](const char c) { return c == '\t' || c == '\n' || c == '\r'; });
  if (!has_tab_or_newline) return;
  cleaned.reserve(in_.size());
  for (const char c : in_) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
  }
  in_ = cleaned;
}

bool UrlParser::step(int c) {
  switch (state_) {
    case State::scheme_start:
      return scheme_start_state(c);
    case State::scheme:
      return scheme_state(c);
    case State::no_scheme:
      return no_scheme_state(c);
    case State::special_relative_or_authority:
      return special_relative_or_authority_state(c);
    case State::path_or_authority:
      return path_or_authority_state(c);
    case State::relative:
      return relative_state(c);
    case State::relative_slash:
      return relative_slash_state(c);
    case State::special_authority_slashes:
      return special_authority_slashes_state(c);
    case State::special_authority_ignore_slashes:
      return special_authority_ignore_slashes_state(c);
    case State::authority:
      return authority_state();
    case State::host:
      return host_state();
    case State::port:
      return port_state();
    case State::file:
      return file_state(c);
    case State::file_slash:
      return file_slash_state(c);
    case State::file_host:
      return file_host_state();
    case State::path_start:
      return path_start_state(c);
    case State::path:
      return path_state(c);
    case State::opaque_path:
      return opaque_path_state(c);
    case State::query:
      return query_state(c);
    case State::fragment:
      return fragment_state(c);
  }
  return false;
}

bool UrlParser::scheme_start_state(int c) {
  if (is_alpha(c)) {
    out().push_back(to_lower(static_cast<char>(c)));
    state_ = State::scheme;
  } else {
    // Nothing has been written yet, so the same character can simply be read again as part of a
    // relative reference.
    state_ = State::no_scheme;
    --p_;
  }
  return true;
}

bool UrlParser::scheme_state(int c) {
  if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
    out().push_back(to_lower(static_cast<char>(c)));
    // Takes the rest of the scheme at once instead of going through step() for each letter.
    while (true) {
      const int next = at(p_ + 1);
      if (!(is_alpha(next) || is_digit(next) || next == '+' || next == '-' || next == '.')) {
        break;
      }
      out().push_back(to_lower(static_cast<char>(next)));
      ++p_;
    }
  } else if (c == ':') {
    set_scheme_end();
    // "file" is tested first because it has states of its own, although it is special too.
    if (is_file_) {
      state_ = State::file;
    } else if (special_ && base_ && base_->scheme() == url_.scheme()) {
      state_ = State::special_relative_or_authority;
    } else if (special_) {
      state_ = State::special_authority_slashes;
    } else if (at(p_ + 1) == '/') {
      // The first slash is used up here; path_or_authority_state looks at what follows it.
      state_ = State::path_or_authority;
      ++p_;
    } else {
      // Neither special nor followed by a slash, as in "mailto:x": the rest is one opaque path.
      url_.opaque_path_ = true;
      state_ = State::opaque_path;
    }
  } else {
    // This was no scheme after all. In "a/b" the 'a' has been written when '/' turns up, so the
    // output is dropped and reading starts over; -1 becomes 0 at the loop's next step.
    out().clear();
    state_ = State::no_scheme;
    p_ = -1;
  }
  return true;
}

bool UrlParser::no_scheme_state(int c) {
  // A relative reference needs a base, and a base with an opaque path can take nothing but a new
  // fragment.
  if (!base_ || (base_->opaque_path_ && c != '#')) return false;
  if (base_->opaque_path_) {
    const Url& b = *base_;
    // Everything but the fragment comes from the base: "#b" against "mailto:x#a" gives
    // "mailto:x#b".
    url_ = b;
    if (b.fragment_start_) out().resize(b.fragment_start_);
    url_.fragment_start_ = 0;
    begin_fragment();
    state_ = State::fragment;
  } else if (!base_is_file()) {
    // The scheme is written as if it had been read, since set_scheme_end derives special_,
    // is_file_ and the default port from the output.
    out().assign(base_->href_, 0, base_->scheme_end_);
    set_scheme_end();
    state_ = State::relative;
    --p_;
  } else {
    state_ = State::file;
    --p_;
  }
  return true;
}

bool UrlParser::special_relative_or_authority_state(int c) {
  if (c == '/' && at(p_ + 1) == '/') {
    state_ = State::special_authority_ignore_slashes;
    ++p_;
  } else {
    state_ = State::relative;
    --p_;
  }
  return true;
}

bool UrlParser::path_or_authority_state(int c) {
  if (c == '/') {
    state_ = State::authority;
  } else {
    // The slash already passed is not lost, since path_state writes one whenever it opens a
    // segment.
    state_ = State::path;
    --p_;
  }
  return true;
}

bool UrlParser::relative_state(int c) {
  if (c == '/' || (special_ && c == '\\')) {
    state_ = State::relative_slash;
  } else {
    from_base(c);
  }
  return true;
}

bool UrlParser::relative_slash_state(int c) {
  if (special_ && (c == '/' || c == '\\')) {
    state_ = State::special_authority_ignore_slashes;
  } else if (c == '/') {
    state_ = State::authority;
  } else {
    copy_base_authority();
    state_ = State::path;
    --p_;
  }
  return true;
}

bool UrlParser::special_authority_slashes_state(int c) {
  if (c == '/' && at(p_ + 1) == '/') {
    ++p_;
  } else {
    --p_;
  }
  state_ = State::special_authority_ignore_slashes;
  return true;
}

bool UrlParser::special_authority_ignore_slashes_state(int c) {
  // The end of input passes on as well, and host_state then refuses the empty host.
  if (c != '/' && c != '\\') {
    state_ = State::authority;
    --p_;
  }
  return true;
}

bool UrlParser::authority_state() {
  // The authority runs to the first '/', '?', '#' (or '\' for special schemes); the
  // credentials end at its last '@'.
  const std::uint8_t stop = special_ ? kEndsAuthority | kBackslash : kEndsAuthority;
  std::ptrdiff_t end = p_;
  std::ptrdiff_t last_at = -1;
  for (; end < n_; ++end) {
    const std::uint8_t cls = byte_class(in_[static_cast<std::size_t>(end)]);
    if (cls & stop) break;
    if (cls & kAtSign) last_at = end;
  }
  const std::string_view authority =
      in_.substr(static_cast<std::size_t>(p_), static_cast<std::size_t>(end - p_));
  const std::size_t at_sign = last_at < 0 ? kNpos : static_cast<std::size_t>(last_at - p_);
  out() += "//";
  const std::uint32_t userinfo_start = size();
  if (at_sign != kNpos) {
    const std::string_view userinfo = authority.substr(0, at_sign);
    // The first colon splits name from password; later ones are escaped into the password, so
    // "u:p:q@h" gives "u:p%3Aq@h".
    const std::size_t colon = userinfo.find(':');
    append_encoded(out(), userinfo.substr(0, colon), kUserinfoSet);
    url_.username_end_ = size();
    // An empty password loses its colon: "u:@h" becomes "u@h".
    if (colon != kNpos && colon + 1 < userinfo.size()) {
      out().push_back(':');
      append_encoded(out(), userinfo.substr(colon + 1), kUserinfoSet);
    }
    // With name and password both empty the '@' goes too.
    if (size() > userinfo_start) out().push_back('@');
    // Credentials need a host after them, even for a scheme that allows an empty one.
    if (at_sign + 1 == authority.size()) return false;
    // Leaves p_ on the '@', so the next step begins with the host.
    p_ += static_cast<std::ptrdiff_t>(at_sign);
  } else {
    // Without credentials the username ends where the host starts, which is how password() knows
    // there is none.
    url_.username_end_ = userinfo_start;
    --p_;
  }
  url_.host_start_ = size();
  state_ = State::host;
  return true;
}

bool UrlParser::host_state() {
  const std::uint8_t stop = special_ ? kEndsAuthority | kBackslash : kEndsAuthority;
  std::ptrdiff_t i = p_;
  bool inside_brackets = false;
  for (; i < n_; ++i) {
    const char ch = in_[static_cast<std::size_t>(i)];
    const std::uint8_t cls = byte_class(ch);
    if (cls & stop) break;
    if (cls & kHostSyntax) {
      // A colon inside brackets belongs to the address: "[::1]:80" ends at the colon after ']'.
      if (ch == ':' && !inside_brackets) break;
      inside_brackets = ch == '[' || (ch != ']' && inside_brackets);
    }
  }
  const std::string_view host =
      in_.substr(static_cast<std::size_t>(p_), static_cast<std::size_t>(i - p_));
  const bool port_follows = at(i) == ':';
  // A scheme that is not special may have an empty host, but not with a port.
  if (host.empty() && (port_follows || special_)) return false;
  if (!append_host(host, !special_, out(), url_.host_kind_)) return false;
  url_.host_end_ = size();
  if (port_follows) {
    // Stays on the colon, so that port_state starts at the first digit.
    p_ = i;
    state_ = State::port;
  } else {
    url_.path_start_ = size();
    p_ = i - 1;
    state_ = State::path_start;
  }
  return true;
}

bool UrlParser::port_state() {
  std::ptrdiff_t i = p_;
  std::uint32_t value = 0;
  while (is_digit(at(i))) {
    value = value * 10 + static_cast<std::uint32_t>(at(i) - '0');
    // Checked after every digit, so the sum can't overflow however many digits follow.
    if (value > 65535) return false;
    ++i;
  }
  const int ch = at(i);
  if (!(ch == kEof || ch == '/' || ch == '?' || ch == '#' || (special_ && ch == '\\'))) {
    return false;
  }
  if (i > p_ && static_cast<int>(value) != default_port_) {
    out().push_back(':');
    append_decimal(out(), value);
    url_.has_port_ = true;
    url_.port_ = value;
  }
  url_.path_start_ = size();
  p_ = i - 1;
  state_ = State::path_start;
  return true;
}

bool UrlParser::file_state(int c) {
  // Reached both with "file:" already written and with no output at all; assigning gives the same
  // start for both.
  out().assign("file");
  set_scheme_end();
  if (c == '/' || c == '\\') {
    state_ = State::file_slash;
  } else if (base_is_file()) {
    from_base(c);
  } else {
    write_empty_host();
    state_ = State::path;
    --p_;
  }
  return true;
}

bool UrlParser::file_slash_state(int c) {
  if (c == '/' || c == '\\') {
    state_ = State::file_host;
  } else {
    if (base_is_file()) {
      copy_base_authority();
      const std::size_t rest = static_cast<std::size_t>(std::min(p_, n_));
      if (!starts_with_windows_drive_letter(in_.substr(rest))) {
        const std::string_view path = base_path();
        if (path.size() >= 3 && is_normalized_windows_drive_letter(path.substr(1, 2)) &&
            (path.size() == 3 || path[3] == '/')) {
          out().append(path.substr(0, 3));
        }
      }
    } else {
      write_empty_host();
    }
    state_ = State::path;
    --p_;
  }
  return true;
}

bool UrlParser::file_host_state() {
  std::ptrdiff_t i = p_;
  while (i < n_) {
    const char ch = in_[static_cast<std::size_t>(i)];
    if (ch == '/' || ch == '\\' || ch == '?' || ch == '#') break;
    ++i;
  }
  const std::string_view host =
      in_.substr(static_cast<std::size_t>(p_), static_cast<std::size_t>(i - p_));
  if (is_windows_drive_letter(host)) {
    // "file://C:/x": the drive letter is the first path segment, not a host.
    write_empty_host();
    state_ = State::path;
    // path_state reads the drive letter again from its first character.
    --p_;
    return true;
  }
  if (host.empty()) {
    write_empty_host();
  } else {
    out() += "//";
    url_.username_end_ = url_.host_start_ = size();
    if (!append_host(host, false, out(), url_.host_kind_)) return false;
    if (std::string_view(out()).substr(url_.host_start_) == "localhost") {
      out().resize(url_.host_start_);
      url_.host_kind_ = Url::HostKind::empty;
    }
    url_.host_end_ = url_.path_start_ = size();
  }
  p_ = i - 1;
  state_ = State::path_start;
  return true;
}

bool UrlParser::path_start_state(int c) {
  if (special_) {
    state_ = State::path;
    if (c != '/' && c != '\\') --p_;
  } else if (c == '?') {
    begin_query();
    state_ = State::query;
  } else if (c == '#') {
    begin_fragment();
    state_ = State::fragment;
  } else if (c != kEof) {
    state_ = State::path;
    if (c != '/') --p_;
  }
  return true;
}

// A segment takes several calls: the first writes its '/', its bytes are appended in chunks, and
// the delimiter that ends it settles dot segments and drive letters on the finished text.
bool UrlParser::path_state(int c) {
  const bool slash = c == '/' || (special_ && c == '\\');
  if (segment_start_ == kNpos) {
    segment_start_ = out().size();
    out().push_back('/');
  }
  if (c == kEof || slash || c == '?' || c == '#') {
    std::string& o = out();
    const std::string_view segment = std::string_view(o).substr(segment_start_ + 1);
    if (is_double_dot_segment(segment)) {
      // Drops the ".." and the segment before it. At the end of the path a slash is left,
      // "/a/b/.." to "/a/"; before another slash the next segment brings its own.
      o.resize(segment_start_);
      shorten_path();
      if (!slash) o.push_back('/');
    } else if (is_single_dot_segment(segment)) {
      // "/a/." becomes "/a/", and "/a/./b" becomes "/a/b".
      o.resize(slash ? segment_start_ : segment_start_ + 1);
    } else if (is_file_ && segment_start_ == url_.path_start_ && is_windows_drive_letter(segment)) {
      // "C|" is written as "C:", but only in the first segment of a file path.
      o[segment_start_ + 2] = ':';
    }
    segment_start_ = kNpos;
    if (c == '?') {
      begin_query();
      state_ = State::query;
    } else if (c == '#') {
      begin_fragment();
      state_ = State::fragment;
    }
  } else {
    // The rest of the segment goes in one step.
    std::ptrdiff_t end = p_ + 1;
    while (end < n_) {
      const char next = in_[static_cast<std::size_t>(end)];
      // Stops at '\' for every scheme. Where it is no slash, the next call starts a new chunk with
      // it and copies it unchanged.
      if (next == '/' || next == '?' || next == '#' || next == '\\') break;
      ++end;
    }
    append_encoded(out(),
                   in_.substr(static_cast<std::size_t>(p_), static_cast<std::size_t>(end - p_)),
                   kPathSet);
    p_ = end - 1;
  }
  return true;
}

bool UrlParser::opaque_path_state(int c) {
  if (c == '?') {
    begin_query();
    state_ = State::query;
  } else if (c == '#') {
    begin_fragment();
    state_ = State::fragment;
  } else if (c == ' ') {
    const int next = at(p_ + 1);
    // Only the last space before '?' or '#' is escaped; spaces earlier in the path stay as they
    // are.
    if (next == '?' || next == '#') {
      out() += "%20";
    } else {
      out().push_back(' ');
    }
  } else if (c != kEof) {
    append_encoded(out(), static_cast<unsigned char>(c), kC0ControlSet);
  }
  return true;
}

bool UrlParser::query_state(int c) {
  if (c == '#') {
    begin_fragment();
    state_ = State::fragment;
  } else if (c != kEof) {
    std::size_t end = in_.find('#', static_cast<std::size_t>(p_));
    if (end == kNpos) end = in_.size();
    // Takes everything up to the '#' at once. A single quote becomes "%27" for special schemes and
    // stays for the others.
    append_encoded(out(),
                   in_.substr(static_cast<std::size_t>(p_), end - static_cast<std::size_t>(p_)),
                   special_ ? kSpecialQuerySet : kQuerySet);
    p_ = static_cast<std::ptrdiff_t>(end) - 1;
  }
  return true;
}

bool UrlParser::fragment_state(int c) {
  if (c != kEof) {
    // Further '#' characters belong to the fragment and are not escaped.
    append_encoded(out(), in_.substr(static_cast<std::size_t>(p_)), kFragmentSet);
    p_ = n_;
  }
  return true;
}

std::expected<Url, UrlError> UrlParser::finish() {
  // A URL without a host whose path starts with an empty segment would read back as one with
  // a host; "/." keeps it a path.
  if (url_.host_kind_ == Url::HostKind::none && !url_.opaque_path_ &&
      out().compare(url_.path_start_, 2, "//") == 0) {
    // "x:" with the path "//a" becomes "x:/.//a". path_start_ moves behind the "/.", so pathname()
    // still gives "//a", and the later offsets move along.
    out().insert(url_.path_start_, "/.");
    url_.path_start_ += 2;
    if (url_.query_start_) url_.query_start_ += 2;
    if (url_.fragment_start_) url_.fragment_start_ += 2;
  }
  if (out().size() >= std::numeric_limits<std::uint32_t>::max()) return failure();
  return std::move(url_);
}

std::expected<Url, UrlError> Url::parse(std::string_view input, const Url* base) {
  return UrlParser(input, base).run();
}

// ---------------------------------------------------------------------------------------------
// Getters

namespace {
// An empty or reversed range gives an empty string; the unsigned difference would wrap otherwise.
std::string slice(const std::string& s, std::uint32_t from, std::uint32_t to) {
  return from < to ? s.substr(from, to - from) : std::string();
}
}  // namespace

std::string_view Url::scheme() const { return std::string_view(href_).substr(0, scheme_end_); }

bool Url::is_special() const { return scheme_info(scheme()).special; }

std::string Url::protocol() const { return href_.substr(0, scheme_end_ + 1); }

std::string Url::username() const {
  if (host_kind_ == HostKind::none) return {};
  // Skips "://", which is there only when the URL has a host.
  return slice(href_, scheme_end_ + 3, username_end_);
}

std::string Url::password() const {
  // The byte at username_end_ is ':' only when a password was written; after a name alone it is
  // '@'.
  if (host_kind_ == HostKind::none || username_end_ >= host_start_ || href_[username_end_] != ':') {
    return {};
  }
  return slice(href_, username_end_ + 1, host_start_ - 1);
}

std::string Url::host() const {
  if (host_kind_ == HostKind::none) return {};
  // The port lies between host_end_ and path_start_, so it is included.
  return slice(href_, host_start_, path_start_);
}

std::string Url::hostname() const { return slice(href_, host_start_, host_end_); }

std::string Url::port() const {
  return has_port_ ? slice(href_, host_end_ + 1, path_start_) : std::string();
}

std::string Url::pathname() const {
  const std::uint32_t end = query_start_      ? query_start_
                            : fragment_start_ ? fragment_start_
                                              : static_cast<std::uint32_t>(href_.size());
  return slice(href_, path_start_, end);
}

std::string Url::search() const {
  if (!query_start_) return {};
  const std::uint32_t end =
      fragment_start_ ? fragment_start_ : static_cast<std::uint32_t>(href_.size());
  // A lone "?" counts as no search text here, while query() reports it as present and empty.
  return end - query_start_ > 1 ? slice(href_, query_start_, end) : std::string();
}

std::string Url::hash() const {
  if (!fragment_start_ || href_.size() - fragment_start_ <= 1) return {};
  return href_.substr(fragment_start_);
}

std::optional<std::string> Url::host_text() const {
  if (host_kind_ == HostKind::none) return std::nullopt;
  // An empty host gives an empty string, not nullopt.
  return hostname();
}

std::optional<std::string> Url::domain() const {
  if (host_kind_ != HostKind::domain) return std::nullopt;
  return hostname();
}

std::optional<std::uint16_t> Url::port_number() const {
  if (!has_port_) return std::nullopt;
  // port_state lets nothing above 65535 through, so the cast loses nothing.
  return static_cast<std::uint16_t>(port_);
}

std::optional<std::uint16_t> Url::port_or_default() const {
  if (has_port_) return static_cast<std::uint16_t>(port_);
  const int port = scheme_info(scheme()).default_port;
  if (port < 0) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

std::optional<std::string_view> Url::query() const {
  if (!query_start_) return std::nullopt;
  const std::uint32_t end =
      fragment_start_ ? fragment_start_ : static_cast<std::uint32_t>(href_.size());
  // A view into href_, usable only while this Url lives unchanged.
  return std::string_view(href_).substr(query_start_ + 1, end - query_start_ - 1);
}

std::optional<std::string_view> Url::fragment() const {
  if (!fragment_start_) return std::nullopt;
  return std::string_view(href_).substr(fragment_start_ + 1);
}

namespace {
// "file" is special but missing here, so its origin is opaque.
bool has_tuple_origin(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp";
}
}  // namespace

bool Url::origin_is_opaque() const {
  if (scheme() == "blob") {
    const auto inner = parse(pathname());
    return !inner || !(inner->scheme() == "http" || inner->scheme() == "https");
  }
  return !has_tuple_origin(scheme());
}

std::string Url::origin() const {
  if (scheme() == "blob") {
    const auto inner = parse(pathname());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) {
      // Goes one level deep at most, since the inner scheme is not "blob".
      return inner->origin();
    }
    return "null";
  }
  if (!has_tuple_origin(scheme())) return "null";
  // scheme "://" host [":" port], without the credentials.
  std::string origin = href_.substr(0, scheme_end_ + 3);
  origin.append(href_, host_start_, path_start_ - host_start_);
  return origin;
}

// Compares scheme, host and port only; paths and credentials play no part. A base with an opaque
// path matches nothing.
bool Url::is_relative_to(const Url& base) const {
  if (base.opaque_path_) return false;
  if (scheme() != base.scheme()) return false;
  if (host_kind_ != base.host_kind_) return false;
  if (std::string_view(href_).substr(host_start_, host_end_ - host_start_) !=
      std::string_view(base.href_).substr(base.host_start_, base.host_end_ - base.host_start_)) {
    return false;
  }
  // Two URLs with neither a port nor a default both give nullopt and count as equal.
  return port_or_default() == base.port_or_default();
}

}  // namespace tolvi::support
