#pragma once
// Semantic versions: reading "MAJOR.MINOR.PATCH[-PRE][+BUILD]" and ordering them.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct Semver {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;  // empty: a release

  std::strong_ordering operator<=>(const Semver& other) const;
  bool operator==(const Semver& other) const { return (*this <=> other) == 0; }
  std::string text() const;
};

std::optional<Semver> parse_semver(std::string_view text);
