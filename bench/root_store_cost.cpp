/*
 * Both measurements use OpenSSL and time only the calling thread's CPU. load_root_store times
 * load_once on a fresh store. tls_handshake_ms fills its store before the timed span, then times
 * the connect, the verified handshake and the shutdown. Every OpenSSL object sits in a unique_ptr
 * with its free function, so throws and early returns release it.
 */
#include "root_store_cost.hpp"

#include <netdb.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

namespace bench {

namespace {

double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  // Seconds and nanoseconds are folded into milliseconds: 2 s and 500,000,000 ns give 2500.0.
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

using Store = std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)>;

// The steps of the client's root loading: read every PEM entry, add each certificate to a store.
std::size_t load_once(const std::string& pem, X509_STORE* store) {
  std::unique_ptr<BIO, decltype(&BIO_free)> input(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                 &BIO_free);
  if (!input || !store) return 0;
  // Every PEM block in the buffer is read. Entries without a certificate fail the null check
  // below, and only certificates the store accepts are counted.
  STACK_OF(X509_INFO)* entries = PEM_X509_INFO_read_bio(input.get(), nullptr, nullptr, nullptr);
  if (entries == nullptr) return 0;
  std::size_t added = 0;
  for (int i = 0; i < sk_X509_INFO_num(entries); ++i) {
    X509_INFO* entry = sk_X509_INFO_value(entries, i);
    if (entry->x509 != nullptr && X509_STORE_add_cert(store, entry->x509) == 1) ++added;
  }
  sk_X509_INFO_pop_free(entries, X509_INFO_free);
  return added;
}

int connect_to(const std::string& port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // This always uses the loopback address; the host part of the URL is not used.
  if (getaddrinfo("127.0.0.1", port.c_str(), &hints, &found) != 0) throw std::runtime_error("no address for the service");
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, &freeaddrinfo);
  const int fd = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  if (fd < 0 || connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("cannot connect to the service");
  }
  return fd;
}

}  // namespace

RootStoreLoad load_root_store(const std::string& pem) {
  const double before = thread_cpu_ms();
  Store store(X509_STORE_new(), &X509_STORE_free);
  const std::size_t certificates = load_once(pem, store.get());
  return {certificates, thread_cpu_ms() - before};
}

double tls_handshake_ms(const std::string& url, const std::string& pem) {
  const std::string port = url.substr(url.rfind(':') + 1);
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
  Store store(X509_STORE_new(), &X509_STORE_free);
  // An empty store would leave nothing to verify against, so zero certificates counts as a
  // failure.
  if (!context || load_once(pem, store.get()) == 0) throw std::runtime_error("cannot set up TLS");
  X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  // The context takes ownership of the store, hence release rather than get.
  SSL_CTX_set_cert_store(context.get(), store.release());
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);

  const double before = thread_cpu_ms();
  // The timed span starts here, so it includes the TCP connect but not building the store.
  const int fd = connect_to(port);
  std::unique_ptr<SSL, decltype(&SSL_free)> tls(SSL_new(context.get()), &SSL_free);
  // SNI and the certificate host name check both use "localhost". The && chain stops at the first
  // step that fails.
  bool ok = tls && SSL_set_fd(tls.get(), fd) == 1 && SSL_set_tlsext_host_name(tls.get(), "localhost") == 1 &&
            SSL_set1_host(tls.get(), "localhost") == 1 && SSL_connect(tls.get()) == 1 &&
            SSL_get_verify_result(tls.get()) == X509_V_OK;
  if (ok) SSL_shutdown(tls.get());
  const double spent = thread_cpu_ms() - before;
  // The SSL object is freed before its socket is closed, and both happen before the failure is
  // thrown.
  tls.reset();
  close(fd);
  if (!ok) throw std::runtime_error("the TLS handshake with the service failed");
  return spent;
}

}  // namespace bench
