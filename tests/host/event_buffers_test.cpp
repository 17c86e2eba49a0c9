#include "platform/event_buffers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using pos::platform::EventBuffer;

std::vector<std::string> drain(EventBuffer& buffer, uint64_t stream) {
  std::vector<std::string> got;
  while (auto e = buffer.peek(stream, 0)) {
    got.push_back(e->text);
    buffer.sent(stream);
  }
  return got;
}

TEST(EventBuffer, KeepsEventsUntilAStreamAttachesThenGivesThemInOrder) {
  EventBuffer buffer;
  buffer.push("a", false);
  buffer.push("b", false);
  buffer.push("closed", true);
  EXPECT_EQ(drain(buffer, buffer.attach()), (std::vector<std::string>{"a", "b", "closed"}));
}

TEST(EventBuffer, AnEventNotSentGoesToTheNextStream) {
  EventBuffer buffer;
  buffer.push("a", false);
  buffer.push("b", false);
  const uint64_t first = buffer.attach();
  ASSERT_EQ(buffer.peek(first, 0)->text, "a");
  buffer.sent(first);
  ASSERT_EQ(buffer.peek(first, 0)->text, "b");  // the write of "b" failed: not marked sent

  const uint64_t second = buffer.attach();
  EXPECT_TRUE(buffer.superseded(first));
  EXPECT_FALSE(buffer.peek(first, 0)) << "the older stream ends";
  buffer.sent(first);  // a late mark from the older stream removes nothing
  EXPECT_EQ(drain(buffer, second), std::vector<std::string>{"b"});
}

// The push comes a moment after the peek has begun to wait, as nothing tells when it has. A peek
// that slept through the push would still find the event, once its wait was out: the wait is a
// minute, far beyond any moment a busy machine takes to wake a thread.
TEST(EventBuffer, AWaitingStreamWakesForANewEvent) {
  EventBuffer buffer;
  const uint64_t stream = buffer.attach();
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    buffer.push("late", false);
  });
  const auto asked = std::chrono::steady_clock::now();
  const auto event = buffer.peek(stream, 60000);
  const auto waited = std::chrono::steady_clock::now() - asked;
  later.join();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->text, "late");
  EXPECT_LT(waited, std::chrono::seconds(30)) << "the wait slept through the event";
}

TEST(EventBuffer, WithoutAStreamDropsTheOldestDataButKeepsTheClosingEvent) {
  EventBuffer buffer;
  const std::string chunk(1 << 20, 'x');
  for (int i = 0; i < 10; ++i) buffer.push(std::to_string(i) + chunk, false);
  buffer.push("closed", true);
  const auto got = drain(buffer, buffer.attach());
  ASSERT_FALSE(got.empty());
  EXPECT_LT(got.size(), 11u);
  EXPECT_EQ(got.back(), "closed");
  EXPECT_EQ(got[got.size() - 2].front(), '9') << "the newest data is kept";
}

TEST(EventBuffers, APageThatEndsTakesOnlyItsOwnBuffers) {
  pos::platform::EventBuffers buffers;
  buffers.attach(1, std::make_shared<EventBuffer>(), 7);
  buffers.attach(2, std::make_shared<EventBuffer>(), 8);
  buffers.attach(3, std::make_shared<EventBuffer>(), 0);
  buffers.attach(4, std::make_shared<EventBuffer>(), 7);
  buffers.drop_page(7);
  EXPECT_FALSE(buffers.find(1));
  EXPECT_FALSE(buffers.find(4));
  EXPECT_TRUE(buffers.find(2));
  EXPECT_TRUE(buffers.find(3)) << "a link no page opened stays until it is closed";
}

}  // namespace
