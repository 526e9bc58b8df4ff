/*
 * Parses semantic version strings into Semver and orders them. parse_semver strips and validates
 * build metadata, then the pre-release, then reads exactly three numeric core parts. Comparison
 * uses the numbers first and compare_pre for the pre-release; build metadata is not kept, so it
 * never affects the order or text().
 */
#include "platform/updater/semver.hpp"

#include <charconv>
#include <vector>

namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<std::uint64_t> numeric(std::string_view s) {
  // Leading zeros such as "01" are refused, and a value beyond 64 bits fails in from_chars.
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Keeps empty parts: "1..2" gives "1", "" and "2", and an empty string gives one empty part, which
// callers then reject.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    auto end = s.find(sep, start);
    parts.push_back(s.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool valid_identifiers(std::string_view s, bool numeric_without_zero) {
  for (auto id : split(s, '.')) {
    if (id.empty() || id.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") !=
                          std::string_view::npos)
      return false;
    if (numeric_without_zero && is_digits(id) && id.size() > 1 && id[0] == '0') return false;
  }
  return true;
}

// Pre-release precedence: numeric identifiers numerically and below alphanumeric ones.
std::strong_ordering compare_pre(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return a.empty() <=> b.empty();  // a release ranks above its pre-releases
  auto left = split(a, '.');
  auto right = split(b, '.');
  for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
    bool ln = is_digits(left[i]), rn = is_digits(right[i]);
    if (ln && rn) {
      // Without leading zeros a longer run of digits is the larger number: "alpha.2" is below
      // "alpha.10" because 1 character is fewer than 2.
      if (left[i].size() != right[i].size()) return left[i].size() <=> right[i].size();
      if (auto c = left[i] <=> right[i]; c != 0) return c;
    } else if (ln != rn) {
      return ln ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = left[i] <=> right[i]; c != 0) {
      return c;
    }
  }
  // With every shared identifier equal, the shorter list ranks lower: "alpha" is below "alpha.1".
  return left.size() <=> right.size();
}

}  // namespace

std::strong_ordering Semver::operator<=>(const Semver& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  return compare_pre(pre, other.pre);
}

std::string Semver::text() const {
  auto t = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  return pre.empty() ? t : t + "-" + pre;
}

std::optional<Semver> parse_semver(std::string_view text) {
  // Build metadata is cut off first, so a hyphen inside it, as in "1.0.0+b-5", is not read as a
  // pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    if (!valid_identifiers(text.substr(plus + 1), false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  Semver v;
  // Only the first hyphen splits: "1.0.0-rc-1" has the pre-release "rc-1".
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    if (!valid_identifiers(v.pre, true)) return std::nullopt;
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = numeric(core[0]), minor = numeric(core[1]), patch = numeric(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}
