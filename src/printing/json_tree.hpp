#pragma once
// A JSON value with every object member kept in order, repeated keys included, so that strict
// readers can refuse a key given twice and tell an unsigned integer from every other number.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct JsonMember;

struct JsonNode {
  // Unsigned: an integer written without sign, fraction or exponent that fits in 64 bits.
  // OtherNumber: every other number.
  enum class Kind { Null, Boolean, Unsigned, OtherNumber, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t number = 0;
  std::string text;
  std::vector<JsonNode> items;
  std::vector<JsonMember> members;  // in order, a repeated key as often as it was given
};

struct JsonMember {
  std::string key;
  JsonNode value;
};

// Deeper documents are refused rather than walked.
inline constexpr std::size_t JSON_MAX_DEPTH = 128;

// One JSON value with only JSON white space around it; nullopt for anything else, a NUL byte
// anywhere included.
std::optional<JsonNode> parse_json_tree(std::string_view text);
