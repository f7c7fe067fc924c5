#include <gtest/gtest.h>
#include "commands.hpp"
TEST(Dispatcher, UnknownCommand) {
  vesk_lib::PendingFile p; vesk_lib::DirtyFlag d; vesk::HostContext h{p, d, nullptr};
  auto r = vesk::makeDispatcher().call("list_files", vesk::Json::object(), h);
  EXPECT_EQ(r.error, "Command list_files not found");
}
