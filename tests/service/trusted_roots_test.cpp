// The roots compiled into the program.
#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <sstream>

#include "build_settings.hpp"
#include "demo_fixture.hpp"
#include "trusted_roots.hpp"

namespace {

// Every PEM block of `pem` read as a certificate; nullopt when one of them does not read.
std::optional<int> count_authorities(std::string_view pem) {
  // PEM_read_bio_X509 returns null at the end or at the first block that does not read, so the
  // loop stops at either one.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  int count = 0;
  bool all_authorities = true;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    // One certificate that cannot act as an authority makes the whole result nullopt.
    all_authorities = all_authorities && X509_check_ca(cert) > 0;
    X509_free(cert);
    ++count;
  }
  BIO_free(bio);
  // Counts BEGIN markers. If a block failed to read, fewer were parsed: with three markers and the
  // second one broken, count is 1, so the result is nullopt.
  const auto blocks = [&] {
    int n = 0;
    for (std::size_t at = pem.find("-----BEGIN CERTIFICATE-----"); at != std::string_view::npos;
         at = pem.find("-----BEGIN CERTIFICATE-----", at + 1))
      ++n;
    return n;
  }();
  if (!all_authorities || count != blocks) return std::nullopt;
  return count;
}

TEST(TrustedRoots, TheBundleIsTheCommonWebRootsAndEveryOneReads) {
  const auto count = count_authorities(trusted_roots::BUNDLE_PEM);
  ASSERT_TRUE(count);
  // Debian's ca-certificates 20230311 set, taken when the bundle was last refreshed.
  EXPECT_EQ(*count, 144);
}

// An empty setting means no extra roots. Otherwise the compiled-in text must equal the file
// exactly, and every block in it must read as an authority.
TEST(TrustedRoots, ExtraRootsComeOnlyFromTheBuildSetting) {
  const std::string file = build_settings::EXTRA_ROOTS_FILE;
  if (file.empty()) {
    EXPECT_TRUE(trusted_roots::EXTRA_PEM.empty());
    return;
  }
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_EQ(trusted_roots::EXTRA_PEM, text.str());
  EXPECT_TRUE(count_authorities(trusted_roots::EXTRA_PEM));
}

// A demo build is recognised by an extra-roots file named ca.pem with ca-key.pem beside it. A
// service started from that folder uses the same authority, so default options reach it.
TEST(TrustedRoots, ADemoBuildTrustsItsDemoServiceWithNoTestOptions) {
  const std::filesystem::path file = build_settings::EXTRA_ROOTS_FILE;
  if (file.empty() || file.filename() != "ca.pem" || !std::filesystem::exists(file.parent_path() / "ca-key.pem"))
    GTEST_SKIP() << "not a demo build";
  demo::DemoService service(file.parent_path());
  auto started = service.start(0);
  ASSERT_TRUE(started) << started.error();
  auto response = send_http({"GET", service.base_url() + "/desktop/login-needed", {}, {}});
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200);
}

}  // namespace
