/*
 * Checks that pos::catch_panic runs a task, logs an exception it throws as a PANIC line naming the
 * throwing place and message, and answers that message.
 */
#include "base/panic.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/log.h"
#include "private_log.h"

namespace {

TEST(CatchPanic, LogsThePanicAndEndsOnlyTheTask) {
  use_private_log();
  const auto answer = pos::catch_panic([] { throw std::runtime_error("reader lost its port"); });
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, "reader lost its port");
  std::ifstream in(pos::log_file_path());
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("[PANIC] panicked at "), std::string::npos);
  EXPECT_NE(text.str().find("panic_test.cpp:"), std::string::npos) << "the place is named";
  EXPECT_NE(text.str().find(":\nreader lost its port\n"), std::string::npos);
  // A task that throws nothing gives an empty answer.
  EXPECT_FALSE(pos::catch_panic([] {}).has_value());
}

}  // namespace
