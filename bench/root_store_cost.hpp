#pragma once
// What one new client pays before it sends anything: reading the trusted roots from PEM into a
// certificate store, as libcurl does with OpenSSL for every handle that is given them.
#include <cstddef>
#include <string>

namespace bench {

struct RootStoreLoad {
  std::size_t certificates = 0;
  double cpu_ms = 0;  // processor time of the calling thread
};

// Loads `pem` into a fresh store once.
RootStoreLoad load_root_store(const std::string& pem);

}  // namespace bench
