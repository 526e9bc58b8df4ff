// Semantic versions: what is read is written back the same, and ordering is consistent.
#include "fuzz_input.hpp"
#include "update/semver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = as_text(data, size);
  auto cut = text.find('\n');
  auto a = parse_semver(text.substr(0, cut));
  if (!a) return 0;
  auto again = parse_semver(a->text());
  FUZZ_CHECK(again && *again == *a && again->text() == a->text());
  if (cut == std::string_view::npos) return 0;
  if (auto b = parse_semver(text.substr(cut + 1))) FUZZ_CHECK((*a <=> *b) == 0 ? (*b <=> *a) == 0 : (*a <=> *b) != (*b <=> *a));
  return 0;
}
