// The tray tests' entry: the whole run talks over a session bus of its own.
#include <gtest/gtest.h>

#include "bus_fixture.hpp"

namespace {

class PrivateBusEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { bus_.start(); }
  void TearDown() override { bus_.stop(); }

 private:
  tolvi::tray_test::PrivateBus bus_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new PrivateBusEnvironment);
  return RUN_ALL_TESTS();
}
