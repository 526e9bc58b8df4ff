/*
 * Parses minisign public keys and .minisig files and checks a package against them with libsodium.
 * Both readers split the text with lines_of, decode each base64 line with base64_decode and check
 * the decoded size before copy_into takes fixed slices, so every copy stays in bounds.
 * verify_minisign reads the signature file, then checks the algorithm tag, the key id, the Ed25519
 * signature of the BLAKE2b digest and finally the global signature over signature and trusted
 * comment, and gives the comment only when every check passes.
 */
#include "platform/updater/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace platform::updater {
namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";
// The two-byte tags at the front of a decoded key or signature line: read_public_key_file requires
// LEGACY on a key, while verify_minisign accepts a signature only with PREHASHED.
constexpr std::array<std::uint8_t, 2> LEGACY{'E', 'd'};
constexpr std::array<std::uint8_t, 2> PREHASHED{'E', 'D'};
// A signature file is four short lines; anything much longer is not one.
constexpr std::size_t MAX_SIGNATURE_FILE = 4096;

bool sodium_ready() {
  // A function-local static, so sodium_init runs once even with concurrent callers; sodium_init
  // reports an earlier initialisation as 1, which the >= 0 test also counts as ready.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Empty text decodes to nothing, which no field of a key or signature is.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::vector<std::uint8_t> bytes(text.size());
  std::size_t length = 0;
  const char* end = nullptr;
  // No characters are ignored and end must reach the last character, so trailing text such as a
  // carriage return or a space fails the whole line instead of being dropped.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  bytes.resize(length);
  return bytes;
}

// Splits at line feeds; a final line feed ends the last line rather than opening a new one.
std::vector<std::string_view> lines_of(std::string_view text) {
  // For example "a\n\nb\n" gives "a", "" and "b": an empty middle line is kept and still counts
  // toward the exact line totals the readers demand.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, const std::uint8_t* from) {
  std::memcpy(out.data(), from, N);
}

}  // namespace

Result<MinisignKey> read_public_key_file(std::string_view file) {
  auto lines = lines_of(file);
  if (lines.size() != 2 || !lines[0].starts_with(UNTRUSTED_PREFIX) || !file.ends_with('\n'))
    return fail("the update key is not a minisign public key");
  auto bytes = base64_decode(lines[1]);
  // 42 bytes: the two-byte tag, the 8-byte key id at offset 2 and the 32-byte key at offset 10.
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != LEGACY[0] || (*bytes)[1] != LEGACY[1])
    return fail("the update key is not a minisign public key");
  MinisignKey key;
  copy_into(key.key_id, bytes->data() + 2);
  copy_into(key.public_key, bytes->data() + 10);
  return key;
}

Result<MinisignKey> read_public_key_setting(std::string_view base64_file) {
  if (!sodium_ready()) return fail("the signature library could not start");
  auto file = base64_decode(base64_file);
  // 114 bytes with "public key: ID", 113 with "public key ID" (Debian's minisign): both are fine.
  if (!file) return fail("the update key is not a minisign public key");
  return read_public_key_file(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
}

Result<MinisignSignature> read_signature(std::string_view file) {
  if (file.size() > MAX_SIGNATURE_FILE) return fail("the update signature is not a minisign signature");
  if (!sodium_ready()) return fail("the signature library could not start");
  auto lines = lines_of(file);
  if (lines.size() != 4 || !lines[0].starts_with(UNTRUSTED_PREFIX) || !lines[2].starts_with(TRUSTED_PREFIX))
    return fail("the update signature is not a minisign signature");
  auto main = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  // 74 bytes are the tag, the key id and the 64-byte signature at offset 10; the last line decodes
  // to the 64-byte global signature alone.
  if (!main || main->size() != 74 || !global || global->size() != 64)
    return fail("the update signature is not a minisign signature");
  MinisignSignature signature;
  copy_into(signature.algorithm, main->data());
  copy_into(signature.key_id, main->data() + 2);
  copy_into(signature.signature, main->data() + 10);
  signature.trusted_comment = std::string(lines[2].substr(TRUSTED_PREFIX.size()));
  copy_into(signature.global_signature, global->data());
  return signature;
}

Result<std::string> verify_minisign(const MinisignKey& key, std::string_view signature_file, std::string_view data) {
  auto signature = read_signature(signature_file);
  if (!signature) return fail(signature.error());
  // The tag is checked before the key id, so a legacy signature is reported as legacy even when
  // another key made it.
  if (signature->algorithm == LEGACY) return fail("the update signature uses the legacy form, which is not accepted");
  if (signature->algorithm != PREHASHED) return fail("the update signature uses an unknown algorithm");
  if (signature->key_id != key.key_id) return fail("the update is signed with another key");

  // An unkeyed BLAKE2b hash of the whole data at its largest output, 64 bytes; this digest, not
  // the data, is what the prehashed signature covers.
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(data.data()),
                     data.size(), nullptr, 0);
  if (crypto_sign_verify_detached(signature->signature.data(), digest.data(), digest.size(),
                                  key.public_key.data()) != 0)
    return fail("the update signature does not match the package");

  // The trusted comment is signed together with the signature, so neither can be swapped.
  std::string global(signature->signature.begin(), signature->signature.end());
  // The global message is the 64 signature bytes followed by the comment text without its prefix.
  global += signature->trusted_comment;
  if (crypto_sign_verify_detached(signature->global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                                  key.public_key.data()) != 0)
    return fail("the update signature's trusted comment does not match");
  return std::move(signature->trusted_comment);
}

}  // namespace platform::updater
