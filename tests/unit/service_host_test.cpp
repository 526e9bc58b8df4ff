#include <gtest/gtest.h>

#include "service/service_host.hpp"

TEST(ServiceHost, AcceptsTheHostAndItsSubdomainsOnly) {
  constexpr std::string_view SERVICE = "service.example";
  struct Case {
    std::string_view host;
    bool expected;
  } cases[] = {
      {"service.example", true},
      {"shop.service.example", true},
      {"a.b.service.example", true},
      {"xservice.example", false},       // no dot before the service host
      {"service.example.evil", false},   // a further label after it
      {".service.example", true},        // a dot and the host: an empty label is still longer
      {"SERVICE.EXAMPLE", false},        // hosts arrive lower case; no folding here
      {"service.example.", false},
      {"service.example:443", false},
      {"example", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_service_host(c.host, SERVICE), c.expected) << c.host;
}

TEST(ServiceHost, EmptyServiceHostMatchesNothing) {
  EXPECT_FALSE(is_service_host("", ""));
  EXPECT_FALSE(is_service_host("example.", ""));
}

TEST(ServiceHost, BuiltInHostIsTheBaseUrlsHost) {
  EXPECT_FALSE(service_host().empty());
  EXPECT_TRUE(is_service_host(service_host()));
  EXPECT_TRUE(is_service_host("shop." + std::string(service_host())));
  EXPECT_EQ(service_host().find_first_of("/:ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string_view::npos);
}
