#include "root_store_cost.hpp"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <time.h>

#include <memory>

namespace bench {

namespace {

double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The steps of libcurl's blob loading: read every PEM entry, add each certificate to a store.
std::size_t load_once(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> input(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                 &BIO_free);
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
  if (!input || !store) return 0;
  STACK_OF(X509_INFO)* entries = PEM_X509_INFO_read_bio(input.get(), nullptr, nullptr, nullptr);
  if (entries == nullptr) return 0;
  std::size_t added = 0;
  for (int i = 0; i < sk_X509_INFO_num(entries); ++i) {
    X509_INFO* entry = sk_X509_INFO_value(entries, i);
    if (entry->x509 != nullptr && X509_STORE_add_cert(store.get(), entry->x509) == 1) ++added;
  }
  sk_X509_INFO_pop_free(entries, X509_INFO_free);
  return added;
}

}  // namespace

RootStoreLoad load_root_store(const std::string& pem) {
  const double before = thread_cpu_ms();
  const std::size_t certificates = load_once(pem);
  return {certificates, thread_cpu_ms() - before};
}

}  // namespace bench
