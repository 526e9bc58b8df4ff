// The GUI tests' entry: every test process gets a session bus and an X display of its own
// before any test runs, so tests can run side by side without meeting.
#include <gtest/gtest.h>

#include <memory>

#include "support/private_bus.hpp"
#include "support/private_display.hpp"

namespace {

class PrivateDesktop : public ::testing::Environment {
 public:
  void SetUp() override {
    bus_ = std::make_unique<gui::PrivateBus>();
    display_ = std::make_unique<gui::PrivateDisplay>();
  }
  void TearDown() override {
    display_.reset();
    bus_.reset();
  }

 private:
  std::unique_ptr<gui::PrivateBus> bus_;
  std::unique_ptr<gui::PrivateDisplay> display_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new PrivateDesktop);  // gtest owns it
  return RUN_ALL_TESTS();
}
