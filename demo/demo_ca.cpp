#include "demo_ca.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

namespace demo {
namespace {

// The free function is a template argument, so each deleter is stateless and every alias below is
// as small as a bare pointer.
template <auto free_fn>
struct Deleter {
  template <class T>
  void operator()(T* p) const { free_fn(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using BigNum = std::unique_ptr<BIGNUM, Deleter<BN_free>>;

// Certificate lifetimes are counted in days and turned into seconds with this: the authority runs
// 3650 days, a server certificate 397.
constexpr long DAY_SECS = 24L * 60 * 60;
constexpr long CA_DAYS = 3650;
constexpr long SERVER_DAYS = 397;
// A server certificate this close to its end is replaced at start.
constexpr long RENEW_BEFORE_DAYS = 7;

const char* const CA_FILE = "ca.pem";
const char* const CA_KEY_FILE = "ca-key.pem";
const char* const SERVER_FILE = "server.pem";
const char* const SERVER_KEY_FILE = "server-key.pem";

// Reads the whole file as bytes; a missing or unreadable file becomes a failure, which read_pair
// treats as absent.
Result<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The old file is removed first so a new one is created, and for a secret its mode is cut to owner
// read and write before any text goes in. Errors from remove and permissions land in `ec` and are
// ignored; only a failed stream is reported.
Result<> write_text(const std::filesystem::path& path, const std::string& text, bool secret) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (secret)
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 ec);
  out << text;
  out.close();
  if (!out) return fail("cannot write " + path.string());
  return {};
}

// BIO_get_mem_data points `data` at the memory BIO's buffer and returns its length, which is
// copied out before the BIO is freed.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string key_pem(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  // No cipher and no password are given, so the key is written as unencrypted PEM.
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  return bio_text(bio.get());
}

std::string cert_pem(X509* cert) {
  Bio bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), cert);
  return bio_text(bio.get());
}

// A text that does not parse gives a null Key; callers test for null rather than for an error.
Key parse_key(const std::string& pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return Key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

Cert parse_cert(const std::string& pem) {
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return Cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

// The context names both issuer and subject so that values such as "hash" and "keyid:always" are
// worked out from the right certificates; for the self-signed authority both are the same
// certificate.
bool add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  Extension ext(X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value));
  return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// Sixteen random bytes make the serial; clearing the top bit of the first byte keeps the
// big-endian number below 2^127.
bool set_random_serial(X509* cert) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  bytes[0] &= 0x7f;  // serial numbers are positive
  BigNum serial(BN_bin2bn(bytes, sizeof bytes, nullptr));
  return serial && BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert)) != nullptr;
}

// A certificate for `subject_key` named `common_name`, valid from now for `days`, not yet signed.
Cert new_cert(EVP_PKEY* subject_key, const char* common_name, long days) {
  Cert cert(X509_new());
  // Version value 2 is X.509 v3, which the extensions added later need.
  if (!cert || X509_set_version(cert.get(), 2) != 1 || !set_random_serial(cert.get())) return nullptr;
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -DAY_SECS);  // tolerate a clock a little behind
  // notAfter is now plus `days`, so with the back-dated start above a certificate covers one day
  // more than `days`.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * DAY_SECS);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Belvora demo"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1,
                             -1, 0);
  if (X509_set_pubkey(cert.get(), subject_key) != 1) return nullptr;
  return cert;
}

Result<> make_authority(Key& key, Cert& cert) {
  key.reset(EVP_EC_gen("P-256"));
  if (!key) return fail("cannot make the demo authority's key");
  cert = new_cert(key.get(), "Belvora demo authority (throwaway)", CA_DAYS);
  if (!cert || X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get())) != 1 ||
      !add_extension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0") ||
      !add_extension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !add_extension(cert.get(), cert.get(), NID_subject_key_identifier, "hash") ||
      !add_extension(cert.get(), cert.get(), NID_name_constraints,
                     "critical,permitted;DNS:localhost,permitted;IP:127.0.0.1/255.255.255.255") ||
      X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
    return fail("cannot make the demo authority's certificate");
  return {};
}

// The server certificate takes the authority's subject as issuer and is signed with the
// authority's key; its alternative names sit inside the authority's permitted names, and the
// authority key identifier is taken from ca_cert.
Result<> make_server(EVP_PKEY* ca_key, X509* ca_cert, Key& key, Cert& cert) {
  key.reset(EVP_EC_gen("P-256"));
  if (!key) return fail("cannot make the demo server's key");
  cert = new_cert(key.get(), "localhost", SERVER_DAYS);
  if (!cert || X509_set_issuer_name(cert.get(), X509_get_subject_name(ca_cert)) != 1 ||
      !add_extension(cert.get(), ca_cert, NID_basic_constraints, "critical,CA:FALSE") ||
      !add_extension(cert.get(), ca_cert, NID_key_usage, "critical,digitalSignature") ||
      !add_extension(cert.get(), ca_cert, NID_ext_key_usage, "serverAuth") ||
      !add_extension(cert.get(), ca_cert, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1") ||
      !add_extension(cert.get(), ca_cert, NID_subject_key_identifier, "hash") ||
      !add_extension(cert.get(), ca_cert, NID_authority_key_identifier, "keyid:always") ||
      X509_sign(cert.get(), ca_key, EVP_sha256()) == 0)
    return fail("cannot make the demo server's certificate");
  return {};
}

// X509_cmp_time returns a negative number when notAfter is before the horizon and 0 when it cannot
// compare, so both count as expiring: a certificate ending in five days gives -1 and is replaced.
bool expires_soon(X509* cert) {
  time_t horizon = time(nullptr) + RENEW_BEFORE_DAYS * DAY_SECS;
  return X509_cmp_time(X509_get0_notAfter(cert), &horizon) <= 0;
}

// A server certificate is kept only when it goes with its key, was signed by this authority
// and still has a while to run.
bool server_usable(X509* server, EVP_PKEY* server_key, X509* ca_cert) {
  // X509_get0_pubkey borrows the key, so nothing is freed here; any null input makes the
  // certificate unusable.
  EVP_PKEY* ca_public = X509_get0_pubkey(ca_cert);
  return server && server_key && ca_public && X509_check_private_key(server, server_key) == 1 &&
         X509_verify(server, ca_public) == 1 && !expires_soon(server);
}

}  // namespace

Result<DemoCertificates> ensure_demo_certificates(const std::filesystem::path& dir) {
  std::error_code ec;
  // create_directories reports no error when the folder already exists.
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail("cannot make " + dir.string() + ": " + ec.message());

  // Cert and key stay null unless both files can be read; a file that fails to parse also leaves a
  // null.
  auto read_pair = [&](const char* cert_file, const char* key_file, Cert& cert, Key& key) {
    auto cert_text = read_text(dir / cert_file);
    auto key_text = read_text(dir / key_file);
    if (cert_text && key_text) {
      cert = parse_cert(*cert_text);
      key = parse_key(*key_text);
    }
  };

  Cert ca_cert, server_cert;
  Key ca_key, server_key;
  read_pair(CA_FILE, CA_KEY_FILE, ca_cert, ca_key);
  // A key that does not match its certificate is treated like a missing one, and both files are
  // replaced.
  if (!ca_cert || !ca_key || X509_check_private_key(ca_cert.get(), ca_key.get()) != 1) {
    if (auto made = make_authority(ca_key, ca_cert); !made) return fail(made.error());
    if (auto w = write_text(dir / CA_KEY_FILE, key_pem(ca_key.get()), true); !w) return fail(w.error());
    if (auto w = write_text(dir / CA_FILE, cert_pem(ca_cert.get()), false); !w) return fail(w.error());
  }

  read_pair(SERVER_FILE, SERVER_KEY_FILE, server_cert, server_key);
  // ca_cert is non-null here, either loaded and checked or just made above.
  if (!server_usable(server_cert.get(), server_key.get(), ca_cert.get())) {
    if (auto made = make_server(ca_key.get(), ca_cert.get(), server_key, server_cert); !made)
      return fail(made.error());
    if (auto w = write_text(dir / SERVER_KEY_FILE, key_pem(server_key.get()), true); !w) return fail(w.error());
    if (auto w = write_text(dir / SERVER_FILE, cert_pem(server_cert.get()), false); !w) return fail(w.error());
  }

  // The PEM texts are encoded again from the loaded objects rather than taken from the file text.
  return DemoCertificates{dir / CA_FILE, cert_pem(ca_cert.get()), cert_pem(server_cert.get()),
                          key_pem(server_key.get())};
}

}  // namespace demo
