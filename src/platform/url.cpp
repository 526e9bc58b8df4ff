/*
 * Parses absolute URLs into their parts and writes them back in a normalised text form, and splits
 * query strings into decoded pairs. parse_url strips the input, reads the scheme, cuts off the
 * fragment and then the query, and hands what is left to the authority and path readers. Special
 * schemes always get an authority and a rooted, normalised path, while other schemes keep an
 * opaque path unless they start with a slash or "//". Url::text reverses this, and percent_decode
 * and url_query_pairs work on the encoded query text that parse_url stores.
 */
#include "platform/url.hpp"

#include <algorithm>
#include <array>

namespace platform {
namespace {

constexpr std::string_view ALPHA = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

bool is_alpha(char c) { return ALPHA.find(c) != std::string_view::npos; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string to_lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), lower);
  return out;
}

// Only called after is_hex has accepted c, so any byte that is not a digit is a letter from a to f
// in either case; for example 'B' gives 11.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return lower(c) - 'a' + 10;
}

// The schemes whose URLs always have a host and a hierarchical path.
struct Special {
  std::string_view scheme;
  std::optional<std::uint16_t> default_port;
};
constexpr std::array<Special, 6> SPECIAL_SCHEMES{{
    {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21}, {"file", std::nullopt}}};

const Special* special_scheme(std::string_view scheme) {
  auto it = std::ranges::find(SPECIAL_SCHEMES, scheme, &Special::scheme);
  return it == SPECIAL_SCHEMES.end() ? nullptr : &*it;
}

// Which characters each part percent-encodes, besides controls, DEL and non-ASCII bytes.
constexpr std::string_view FRAGMENT_SET = " \"<>`";
constexpr std::string_view QUERY_SET = " \"#<>";
constexpr std::string_view SPECIAL_QUERY_SET = " \"#<>'";
constexpr std::string_view PATH_SET = " \"#<>?`{}";
constexpr std::string_view USERINFO_SET = " \"#<>?`{}/:;=@[\\]^|";

// Escapes as %XX with upper-case hex any byte below 0x20, above 0x7E, or in `set`; a space gives
// "%20" and the byte 0xC3 gives "%C3". An existing "%" is not in any set, so escapes already
// present pass through unchanged.
std::string percent_encode(std::string_view text, std::string_view set) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte > 0x7E || set.find(ch) != std::string_view::npos) {
      out += '%';
      out += HEX[byte >> 4];
      out += HEX[byte & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

// Leading and trailing controls and blanks go; tabs and line breaks inside are dropped.
std::string strip_input(std::string_view text) {
  // Comparing as unsigned keeps bytes of 0x80 and above, which are negative as a signed char, from
  // being trimmed as controls.
  auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && is_c0_or_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_c0_or_space(text.back())) text.remove_suffix(1);
  std::string out;
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  return out;
}

std::optional<std::string> read_scheme(std::string_view text, std::size_t& colon) {
  if (text.empty() || !is_alpha(text.front())) return std::nullopt;
  for (std::size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == ':') {
      colon = i;
      return to_lower(text.substr(0, i));
    }
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::nullopt;
}

// Comparing after lower-casing makes "%2E" count as a dot as well.
bool is_dot(std::string_view segment) {
  auto s = to_lower(segment);
  return s == "." || s == "%2e";
}

bool is_dot_dot(std::string_view segment) {
  auto s = to_lower(segment);
  return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

// `path` is empty or begins with "/".
std::string normalise_path(std::string_view path) {
  // The leading "/" is dropped so that find('/') splits the rest into segments. A "." or ".." in
  // the last place leaves an empty segment, which keeps the trailing slash: "/a/./b/../c" gives
  // "/a/c", and "/a/.." gives "/". A ".." at the root has nothing to pop and is simply dropped.
  if (path.empty()) return {};
  path.remove_prefix(1);
  std::vector<std::string> out;
  for (;;) {
    auto slash = path.find('/');
    auto segment = path.substr(0, slash);
    bool last = slash == std::string_view::npos;
    if (is_dot_dot(segment)) {
      if (!out.empty()) out.pop_back();
      if (last) out.emplace_back();
    } else if (is_dot(segment)) {
      if (last) out.emplace_back();
    } else {
      out.push_back(percent_encode(segment, PATH_SET));
    }
    if (last) break;
    path.remove_prefix(slash + 1);
  }
  std::string joined;
  for (const auto& segment : out) joined += "/" + segment;
  // An empty `out` can only come from a ".." that popped the last segment while not in the last
  // place, so the result falls back to "/".
  return joined.empty() ? "/" : joined;
}

// Empty digits, as in "host:", are accepted and leave the port unset. The running check stops the
// value at the first digit that takes it past 65535, so long digit strings cannot overflow;
// "65536" is refused. The port is stored only when it differs from the scheme's default.
bool read_port(std::string_view digits, const Special* special, std::optional<std::uint16_t>& port) {
  if (digits.empty()) return true;
  if (!std::ranges::all_of(digits, is_digit)) return false;
  std::uint32_t value = 0;
  for (char c : digits) {
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return false;
  }
  if (!special || special->default_port != value) port = static_cast<std::uint16_t>(value);
  return true;
}

bool read_host(std::string_view text, bool needs_host, std::string& host) {
  // A bracketed host is checked only for hex digits, ':' and '.', and it is kept with its
  // brackets. The size check refuses "[]".
  if (text.starts_with('[')) {
    if (text.size() < 3 || !text.ends_with(']')) return false;
    auto inside = text.substr(1, text.size() - 2);
    if (!std::ranges::all_of(inside, [](char c) { return is_hex(c) || c == ':' || c == '.'; })) return false;
    host = to_lower(text);
    return true;
  }
  constexpr std::string_view FORBIDDEN = " #/:<>?@[\\]^|%";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || FORBIDDEN.find(c) != std::string_view::npos) return false;
  }
  host = to_lower(text);
  // An empty host passes unless the scheme requires one, which holds for special schemes other
  // than file.
  return !(needs_host && host.empty());
}

// `authority` is what stands between "//" and the path: [userinfo@]host[:port].
bool read_authority(std::string_view authority, const Special* special, Url& url) {
  bool has_userinfo = false;
  // The split is made at the last '@', so "a@b@h" has the userinfo "a@b", and its '@' is encoded
  // as "%40". The password is split off at the first ':' of the userinfo.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    has_userinfo = true;
    auto userinfo = authority.substr(0, at);
    auto colon = userinfo.find(':');
    url.username = percent_encode(userinfo.substr(0, colon), USERINFO_SET);
    if (colon != std::string_view::npos) url.password = percent_encode(userinfo.substr(colon + 1), USERINFO_SET);
    authority.remove_prefix(at + 1);
    if (authority.empty()) return false;
  }
  // For a bracketed host the port's ':' is searched for only after the ']', so the colons inside
  // "[::1]:8080" are not mistaken for it: host_end is 4 and the port colon is at 5.
  auto host_end = authority.starts_with('[') ? authority.find(']') : 0;
  if (host_end == std::string_view::npos) return false;
  auto colon = authority.find(':', host_end);
  bool is_file = special && special->scheme == "file";
  std::string host;
  if (!read_host(authority.substr(0, colon), special && !is_file, host)) return false;
  // Credentials or a port need a host to belong to: "t://x@:" could not be written back.
  if (host.empty() && (has_userinfo || colon != std::string_view::npos)) return false;
  if (colon != std::string_view::npos && !read_port(authority.substr(colon + 1), special, url.port)) return false;
  // A file URL may carry only a host, so a port or credentials make the parse fail.
  if (is_file && (url.port || !url.username.empty() || !url.password.empty())) return false;
  url.host = std::move(host);
  return true;
}

}  // namespace

std::optional<Url> parse_url(std::string_view text) {
  auto input = strip_input(text);
  std::size_t colon = 0;
  auto scheme = read_scheme(input, colon);
  if (!scheme) return std::nullopt;
  Url url;
  url.scheme = std::move(*scheme);
  const Special* special = special_scheme(url.scheme);

  // The fragment is cut at the first '#' before the query is looked for, so a '?' after the '#'
  // stays in the fragment. Backslashes are turned into slashes only in the part before both.
  std::string_view rest = std::string_view(input).substr(colon + 1);
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = percent_encode(rest.substr(hash + 1), FRAGMENT_SET);
    rest = rest.substr(0, hash);
  }
  if (auto question = rest.find('?'); question != std::string_view::npos) {
    url.query = percent_encode(rest.substr(question + 1), special ? SPECIAL_QUERY_SET : QUERY_SET);
    rest = rest.substr(0, question);
  }

  std::string hier(rest);
  if (special) std::ranges::replace(hier, '\\', '/');
  std::string_view h = hier;

  // For file and non-special schemes an authority exists only after an explicit "//".
  bool has_authority = h.starts_with("//");
  if (special && special->scheme != "file") {
    // Browsers read "https:host", "https:/host" and "https:///host" as "https://host".
    while (h.starts_with('/')) h.remove_prefix(1);
    has_authority = true;
  } else if (has_authority) {
    h.remove_prefix(2);
  }

  if (has_authority) {
    auto path_start = h.find('/');
    if (!read_authority(h.substr(0, path_start), special, url)) return std::nullopt;
    // An authority with no following '/' leaves an empty path; special schemes then get "/", while
    // other schemes keep it empty.
    h = path_start == std::string_view::npos ? std::string_view{} : h.substr(path_start);
  }

  if (special) {
    // "file:x" is "file:/x": the path keeps every byte it was given.
    std::string rooted = h.starts_with('/') ? std::string(h) : "/" + std::string(h);
    url.path = normalise_path(rooted);
  } else if (has_authority || h.starts_with('/')) {
    url.path = normalise_path(h);
  } else {
    url.path = percent_encode(h, "");  // an opaque path, as in "mailto:a@b.c"
  }
  return url;
}

std::string Url::text() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  } else if (path.starts_with("//")) {
    // Without the "/." the path's first segment would read back as a host.
    out += "/.";
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Each valid escape gives one byte, however that byte reads, and i skips the two hex digits it
    // used.
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> url_query_pairs(std::string_view query) {
  // '+' becomes a blank before decoding, so an encoded "%2B" still comes out as '+'. For example
  // "a=1&&b+c=%41" gives ("a","1") and ("b c","A").
  auto decode = [](std::string_view part) {
    std::string plain(part);
    std::ranges::replace(plain, '+', ' ');
    return percent_decode(plain);
  };
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    auto amp = query.find('&');
    auto field = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (field.empty()) continue;
    auto eq = field.find('=');
    if (eq == std::string_view::npos)
      pairs.emplace_back(decode(field), std::string{});
    else
      pairs.emplace_back(decode(field.substr(0, eq)), decode(field.substr(eq + 1)));
  }
  return pairs;
}

// The query is decoded whole before the keys are compared, so key must be given decoded; for
// example "x" matches the field "%78=1".
std::optional<std::string> first_query_value(std::string_view query, std::string_view key) {
  for (auto& [name, value] : url_query_pairs(query))
    if (name == key) return std::move(value);
  return std::nullopt;
}

}  // namespace platform
