/*
 * Tests reading minisign public keys and verifying signatures with them. A suite-wide fixture
 * makes two signing keys: "ours" is the key being trusted and "theirs" is a foreign key. key()
 * parses our public key from its setting text. A table of signatures then runs through
 * verify_minisign, which returns the trusted comment on success or an error message that each case
 * states exactly.
 */
#include <gtest/gtest.h>

#include "platform/updater/minisign.hpp"
#include "support/update_kit.hpp"

using namespace platform::updater;
using update_kit::SigningKey;

namespace {

// One key pair for the whole matrix: making keys costs a process each.
struct MinisignMatrix : ::testing::Test {
  // Static and raw so every TEST_F in the suite shares one pair, created in SetUpTestSuite and
  // deleted in TearDownTestSuite.
  static inline SigningKey* ours = nullptr;
  static inline SigningKey* theirs = nullptr;
  static void SetUpTestSuite() {
    ours = new SigningKey;
    theirs = new SigningKey;
  }
  static void TearDownTestSuite() {
    delete ours;
    delete theirs;
  }
  // Parses the key anew for each call, so every verification goes through read_public_key_setting.
  static MinisignKey key() { return *read_public_key_setting(ours->setting()); }
};

// Splits the file at newlines, replaces the line at zero-based index, and joins again with a
// newline after every line. A last line without a newline gains one, and at() throws when index is
// past the end. Index 2 is the third line, the trusted comment of a minisign signature.
std::string replace_line(const std::string& file, int index, const std::string& line) {
  std::vector<std::string> lines;
  std::istringstream in(file);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  lines.at(index) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

}  // namespace

TEST_F(MinisignMatrix, KeySettingIsTheBase64OfTheKeyFile) {
  const auto setting = ours->setting();
  // 152 base64 characters, which decode to 114 bytes with no padding.
  EXPECT_EQ(setting.size(), 152u);
  EXPECT_TRUE(read_public_key_setting(setting));
  EXPECT_TRUE(read_public_key_file(update_kit::read_file(ours->pub())));
  // Refused settings: empty, cut by one base64 block, one block too many, 152 characters outside
  // the base64 alphabet, and valid base64 of a key file whose key line is too short.
  for (auto bad : {std::string(""), setting.substr(0, 148), setting + "AAAA", std::string(152, '!'),
                   update_kit::base64("untrusted comment: x\nAAAA\n")})
    EXPECT_FALSE(read_public_key_setting(bad)) << bad;
}

TEST_F(MinisignMatrix, VerifiesOnlyAnUntouchedPrehashedSignatureOfOurKey) {
  // Non-printable bytes make sure the data is verified as raw bytes.
  const std::string package = "package bytes \x01\x02";
  const std::string good = ours->sign(package);
  // Changing the trusted comment breaks the global signature that covers it, while the signature
  // over the package itself stays valid.
  const std::string tampered_comment = replace_line(good, 2, "trusted comment: belvora test, version 9.9.9");
  struct Case {
    const char* name;
    std::string signature;
    std::string data;
    const char* expected;  // nullptr: verifies
  } cases[] = {
      {"valid", good, package, nullptr},
      {"another key", theirs->sign(package), package, "the update is signed with another key"},
      {"package tampered", good, package + "x", "the update signature does not match the package"},
      {"trusted comment tampered", tampered_comment, package, "the update signature's trusted comment does not match"},
      {"legacy form", ours->sign(package, true), package,
       "the update signature uses the legacy form, which is not accepted"},
      {"truncated", good.substr(0, good.size() / 2), package, "the update signature is not a minisign signature"},
      {"empty", "", package, "the update signature is not a minisign signature"},
      {"oversized", good + std::string(5000, 'A'), package, "the update signature is not a minisign signature"},
  };
  for (const auto& c : cases) {
    // Each case verifies against our key; only the "valid" case is expected to pass.
    auto verified = verify_minisign(key(), c.signature, c.data);
    if (c.expected == nullptr) {
      ASSERT_TRUE(verified) << c.name << ": " << verified.error();
      EXPECT_EQ(*verified, "belvora test");  // the signed comment, for the caller to check
    } else {
      ASSERT_FALSE(verified) << c.name;
      EXPECT_EQ(verified.error(), c.expected) << c.name;
    }
  }
}
