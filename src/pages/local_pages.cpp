/*
 * Answers one app-scheme request. The URL path becomes a list of fallback store paths, and the
 * first one stored is served with a type taken from its extension. For HTML, each nonce
 * placeholder gets a fresh number, script ones first. The policy then has 'self', those nonces and
 * the page's digests added to its first script-src and style-src directives. The helpers split the
 * policy into directives and words on ASCII whitespace.
 */
#include "pages/local_pages.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace pages {

namespace {

constexpr std::string_view INDEX = "/index.html";
constexpr std::string_view WHITESPACE = " \t\n\f\r";

// Only ASCII capitals are lowered; every other byte stays as it is.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Directive names and keyword sources are ASCII case-insensitive in a policy.
bool iequals(std::string_view a, std::string_view b) {
  // Strings of different lengths compare unequal.
  return std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(WHITESPACE);
  // Text made only of whitespace trims to an empty view.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(WHITESPACE) - first + 1);
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t at = text.find_first_not_of(WHITESPACE); at != std::string_view::npos;) {
    // The last word has no whitespace after it, so npos is clamped to the end: "a b" gives "a",
    // then "b".
    const auto end = std::min(text.find_first_of(WHITESPACE, at), text.size());
    out.push_back(text.substr(at, end - at));
    at = text.find_first_not_of(WHITESPACE, end);
  }
  return out;
}

// For example, 42 gives "'nonce-42'".
std::string nonce_source(std::uint64_t nonce) { return "'nonce-" + std::to_string(nonce) + "'"; }

// The sources added to one directive, in order.
std::string extend(std::string_view directive, std::span<const std::uint64_t> nonces,
                   std::span<const Digest> digests, DigestKind kind) {
  std::string out(directive);
  const auto sources = words(directive);
  // The first word is the directive name, so it is skipped; "style-src https:" gains " 'self'",
  // while "script-src 'SELF'" gains nothing.
  if (std::ranges::none_of(sources.begin() + 1, sources.end(), [](auto s) { return iequals(s, "'self'"); }))
    out += " 'self'";
  for (auto nonce : nonces) out += " " + nonce_source(nonce);
  // Digests of the other kind are left for the other directive.
  for (const auto& digest : digests)
    if (digest.kind == kind) out += " " + std::string(digest.text);
  return out;
}

std::optional<std::string> find_page(const PageStore& store, const std::vector<std::string>& candidates,
                                     std::string& served_path) {
  for (const auto& path : candidates) {
    if (auto page = store.get_page(path)) {
      // The path actually found is reported, because the content type and the digests depend on it
      // and not on the URL.
      served_path = path;
      return page;
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> candidate_paths(std::string_view url_path) {
  // Only one trailing slash is removed, before decoding. "/about/" gives "/about", "/about.html",
  // "/about/index.html", "/index.html", and "/" gives "/index.html" four times.
  if (url_path.ends_with('/')) url_path.remove_suffix(1);
  std::string path = percent_decode(url_path);
  if (path.empty()) path = "index.html";
  else if (path.starts_with('/')) path.erase(0, 1);
  // Every form carries the leading "/" that store paths have.
  return {"/" + path, "/" + path + ".html", "/" + path + "/index.html", std::string(INDEX)};
}

std::string_view mime_type(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> TYPES[] = {
      {".html", "text/html"},       {".css", "text/css"},      {".js", "text/javascript"},
      {".png", "image/png"},        {".svg", "image/svg+xml"}, {".json", "application/json"},
  };
  // Extensions match as case-insensitive suffixes, so "/A.HTML" is text/html; anything else falls
  // through to the octet-stream type.
  for (const auto& [extension, type] : TYPES)
    if (path.size() >= extension.size() && iequals(path.substr(path.size() - extension.size()), extension))
      return type;
  return "application/octet-stream";
}

std::string compose_policy(std::string_view csp, std::span<const std::uint64_t> script_nonces,
                           std::span<const std::uint64_t> style_nonces, std::span<const Digest> digests) {
  std::string out;
  bool script_seen = false;
  bool style_seen = false;
  // The test uses <= so that the last directive, which has no ';' after it, is still read; at =
  // end + 1 then moves past the size and ends the loop.
  for (std::size_t at = 0; at <= csp.size();) {
    const auto end = std::min(csp.find(';', at), csp.size());
    const std::string_view directive = trim(csp.substr(at, end - at));
    at = end + 1;
    // Empty segments, as from ";;" or a trailing ";", are dropped, and the rest are joined again
    // with "; ".
    if (directive.empty()) continue;

    // Only the first directive of a name counts, so only that one is extended.
    const std::string_view name = words(directive).front();
    std::string text(directive);
    // std::exchange returns the old flag, so a second script-src is copied through unchanged.
    if (iequals(name, "script-src") && !std::exchange(script_seen, true))
      text = extend(directive, script_nonces, digests, DigestKind::Script);
    else if (iequals(name, "style-src") && !std::exchange(style_seen, true))
      text = extend(directive, style_nonces, digests, DigestKind::Style);
    if (!out.empty()) out += "; ";
    out += text;
  }
  return out;
}

std::vector<std::uint64_t> fill_nonces(std::string& page, std::string_view placeholder,
                                       const std::function<std::uint64_t()>& random64) {
  std::vector<std::uint64_t> nonces;
  // An empty placeholder would match at every position without end, so none is filled.
  if (placeholder.empty()) return nonces;
  for (auto at = page.find(placeholder); at != std::string::npos; at = page.find(placeholder, at)) {
    nonces.push_back(random64());
    const std::string number = std::to_string(nonces.back());
    page.replace(at, placeholder.size(), number);
    // The search resumes after the inserted number, so the text just written is never searched
    // again.
    at += number.size();
  }
  return nonces;
}

platform::LocalResponse serve_local_page(const PageStore& store, std::string_view csp, std::string_view url_path,
                                         std::function<std::uint64_t()> random64) {
  std::string path;
  // Because "/index.html" is always the last candidate, unknown paths get the index page; 404
  // happens only when even that is absent.
  auto page = find_page(store, candidate_paths(url_path), path);
  if (!page) return {404, "text/plain", {}, "not found"};

  // The type follows the served path, so "/about" served as "/about.html" is text/html.
  platform::LocalResponse response{200, std::string(mime_type(path)), {}, std::move(*page)};
  if (response.mime == "text/html") {
    const auto script_nonces = fill_nonces(response.body, SCRIPT_NONCE_PLACEHOLDER, random64);
    const auto style_nonces = fill_nonces(response.body, STYLE_NONCE_PLACEHOLDER, random64);
    // The digests are looked up by the served path as well.
    const auto digests = store.page_digests(path);
    response.headers.emplace_back("Content-Security-Policy",
                                  compose_policy(csp, script_nonces, style_nonces, digests));
  }
  return response;
}

}  // namespace pages
