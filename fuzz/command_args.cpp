// The keyed arguments of a page command, decoded every way a command decodes them.
#include "fuzz_input.hpp"
#include "platform/json_text.hpp"
#include "shell/command_args.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto args = platform::read_json(as_text(data, size));
  // Input that does not read as JSON is skipped.
  if (args.is_discarded()) return 0;
  CommandArgs decode("fuzz", args);
  // Every key is read by every decoder whatever its JSON type, so type mismatches drive each
  // decoder's failure path.
  for (const char* key : {"name", "email", "password", "on", "paper", "map", "data", "nonce", "path"}) {
    (void)decode.text(key);
    (void)decode.boolean(key);
    (void)decode.u32(key);
    (void)decode.optional_text(key);
    (void)decode.bytes(key);
    // No text-producing decoder may return an embedded NUL: not the plain one, not the optional
    // one, and not any printer name inside a map.
    if (auto name = decode.c_text(key)) FUZZ_CHECK(name->find('\0') == std::string::npos);
    if (auto name = decode.optional_c_text(key); name && *name) FUZZ_CHECK((*name)->find('\0') == std::string::npos);
    if (auto map = decode.text_map(key)) {
      for (const auto& [station, printer] : *map) FUZZ_CHECK(!printer || printer->find('\0') == std::string::npos);
    }
  }
  return 0;
}
