#pragma once
// Minisign public keys and signatures, verified with libsodium. Only the prehashed form
// (Ed25519 over the BLAKE2b-512 of the file) is accepted: the legacy form signs the whole
// file directly, which minisign itself no longer makes by default, and accepting both would
// let a signer's older signature be replayed under rules we never tested.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace platform::updater {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
  std::array<std::uint8_t, 2> algorithm{};
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The build setting: the base64 of a whole public-key file ("untrusted comment: ..." line,
// then the base64 of "Ed", the key id and the key, each line ended by a line feed): 152
// base64 characters.
Result<MinisignKey> read_public_key_setting(std::string_view base64_file);

// A public-key file as minisign writes it.
Result<MinisignKey> read_public_key_file(std::string_view file);

// A .minisig file: four lines, the last line feed optional.
Result<MinisignSignature> read_signature(std::string_view file);

// Checks `data` against `signature_file` with `key`: the form, the key id, the signature of
// the data and the signature of the trusted comment. Gives the trusted comment, which the
// signer vouches for as much as for the data.
Result<std::string> verify_minisign(const MinisignKey& key, std::string_view signature_file, std::string_view data);

}  // namespace platform::updater
