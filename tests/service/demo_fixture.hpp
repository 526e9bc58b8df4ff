#pragma once
// A demo service on a free port of 127.0.0.1 with a throwaway authority of its own, and a client
// that trusts that authority.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "demo_service.hpp"
#include "service/http_client.hpp"

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "belvora-service-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class DemoFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The client honours the proxy variables; the tests talk to 127.0.0.1 directly.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
      ::unsetenv(name);
    ASSERT_FALSE(dir.path().empty());
    auto started = service.start(0);
    ASSERT_TRUE(started) << started.error();
    options.extra_roots_pem = service.ca_pem();
  }

  std::string url(const std::string& path) const { return service.base_url() + path; }

  Result<HttpResponse> get(const std::string& path, HttpRequest request = {}) const {
    request.url = url(path);
    return send_http(request, options);
  }

  TempDir dir;
  demo::DemoService service{dir.path()};
  HttpOptions options;
};
