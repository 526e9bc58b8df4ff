#pragma once
// A small reader for absolute URLs, enough for the navigation rules and the service's answers.
// It normalises the way browsers serialise URLs for the common cases: lower-case scheme and
// host, the scheme's default port dropped, "." and ".." path segments resolved, "/" as the
// path of an http(s) URL without one, and characters that may not stand in a part
// percent-encoded. Existing percent-escapes are kept as they are.
// Not handled (such URLs fail to parse, or keep their text): internationalised host names,
// percent-escapes in hosts, the numeric shorthand forms of IPv4 addresses, drive letters.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct Url {
  std::string scheme;                  // lower case, without the ":"
  std::string username;                // percent-encoded; empty when none
  std::string password;                // percent-encoded; empty when none
  std::optional<std::string> host;     // lower case, no port; absent without an authority
  std::optional<std::uint16_t> port;   // absent when none was given or it is the default
  std::string path;                    // percent-encoded, as it is serialised
  std::optional<std::string> query;    // without the "?"
  std::optional<std::string> fragment; // without the "#"

  // The normalised text of the whole URL.
  std::string text() const;
};

// Reads an absolute URL; nullopt when `text` is relative or malformed.
std::optional<Url> parse_url(std::string_view text);

// Decodes "%XX" escapes; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// The pairs of a query as a form would send them: split at "&" (empty fields skipped) and at
// the first "=", "+" read as a blank, percent-escapes decoded; a field without "=" has an
// empty value.
std::vector<std::pair<std::string, std::string>> url_query_pairs(std::string_view query);

// The value of the first pair whose decoded key is exactly `key`; later pairs are not read.
std::optional<std::string> first_query_value(std::string_view query, std::string_view key);

}  // namespace platform
