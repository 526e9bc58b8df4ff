#pragma once
// How the app scheme answers one request for a local page: the path rules with their
// fallbacks, the content type, and for HTML pages the content security policy extended with
// the page store's digests and a fresh nonce per placeholder.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pages/page_store.hpp"
#include "platform/launch.hpp"
#include "platform/url.hpp"

namespace pages {

// A page marks where a nonce goes by one of these texts (e.g. <style nonce="__BV_STYLE_NONCE__">);
// every occurrence is replaced by its own number before the page is served.
inline constexpr std::string_view STYLE_NONCE_PLACEHOLDER = "__BV_STYLE_NONCE__";
inline constexpr std::string_view SCRIPT_NONCE_PLACEHOLDER = "__BV_SCRIPT_NONCE__";

// The store paths to try for a request's URL path, in order; the last is always "/index.html".
std::vector<std::string> candidate_paths(std::string_view url_path);

// %XX becomes its byte; a "%" without two hex digits stays as it is.
using platform::percent_decode;

std::string_view mime_type(std::string_view path);

// The policy with script-src and style-src extended: "'self'" when missing, then one
// "'nonce-N'" per nonce, then the digests of the directive's kind. A directive the policy
// lacks is not added.
std::string compose_policy(std::string_view csp, std::span<const std::uint64_t> script_nonces,
                           std::span<const std::uint64_t> style_nonces, std::span<const Digest> digests);

// Replaces every occurrence of the placeholder by a fresh number; gives the numbers in order.
std::vector<std::uint64_t> fill_nonces(std::string& page, std::string_view placeholder,
                                       const std::function<std::uint64_t()>& random64);

platform::LocalResponse serve_local_page(const PageStore& store, std::string_view csp, std::string_view url_path,
                                         std::function<std::uint64_t()> random64);

}  // namespace pages
