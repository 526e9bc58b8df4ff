#pragma once
// The demo service's throwaway certificate authority and its server certificate for
// "localhost" and 127.0.0.1, kept as PEM files in a folder of the caller's choice.
#include <filesystem>
#include <string>

#include "platform/result.hpp"

namespace demo {

struct DemoCertificates {
  std::filesystem::path ca_file;  // ca.pem: what a demo or test build trusts
  std::string ca_pem;
  std::string server_cert_pem;
  std::string server_key_pem;
};

// Loads the authority and server certificate from `dir`, making whatever is missing: a new
// authority on first use, and a new server certificate when none is there or it is about to
// expire. The authority may only vouch for localhost and 127.0.0.1, so its key, which sits in
// `dir` unprotected, cannot be used to impersonate any other site to a demo build.
Result<DemoCertificates> ensure_demo_certificates(const std::filesystem::path& dir);

}  // namespace demo
