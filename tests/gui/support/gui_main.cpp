// The GUI tests' entry: every test process gets a session bus of its own before any test runs.
#include <gtest/gtest.h>

#include <memory>

#include "support/private_bus.hpp"

namespace {

class PrivateBusEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { bus_ = std::make_unique<gui::PrivateBus>(); }
  void TearDown() override { bus_.reset(); }

 private:
  std::unique_ptr<gui::PrivateBus> bus_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new PrivateBusEnvironment);  // gtest owns it
  return RUN_ALL_TESTS();
}
