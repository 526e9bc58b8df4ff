// A minisign signature file, as the manifest carries it, checked against a package.
#include "fuzz_input.hpp"
#include "platform/updater/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::updater;
  // The key of config/updater.pub; no input can hold a signature of its secret half.
  static const MinisignKey key = *read_public_key_setting(
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IEQ2NDc3QUIwMEMzRTBBRTQKUldUa0NqNE1zSHBIMWxmb2FJaFlFRXpGc3ZCcDVPZ1BQWTNKVmhhOXpLRUVYOE0rcmhJeWFzWFIK");
  const auto text = as_text(data, size);
  (void)read_signature(text);
  FUZZ_CHECK(!verify_minisign(key, text, "package"));
  (void)read_public_key_file(text);
  return 0;
}
