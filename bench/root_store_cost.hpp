#pragma once
// The parts of a pulse's processor time that TLS costs: reading the trusted roots from PEM into a
// certificate store (which the client now does once per process), and one full handshake
// against a store that is already built, as every pulse still makes.
#include <cstddef>
#include <string>

namespace bench {

struct RootStoreLoad {
  std::size_t certificates = 0;
  double cpu_ms = 0;  // processor time of the calling thread
};

// Loads `pem` into a fresh store once.
RootStoreLoad load_root_store(const std::string& pem);

// Connects to `url` ("https://localhost:<port>"), makes one TLS handshake that checks the
// server against the roots of `pem` (read beforehand, not counted) and closes. Gives the
// processor time of the calling thread for the connection and the handshake; throws on failure.
double tls_handshake_ms(const std::string& url, const std::string& pem);

}  // namespace bench
