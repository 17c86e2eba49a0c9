#include "lib/request_queue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Tasks that note their name when they run; the first can be held until the test lets it go.
class Recorder {
 public:
  std::function<void()> task(std::string name, bool held = false) {
    return [this, name, held] {
      std::unique_lock g(lock_);
      ran_.push_back(name);
      changed_.notify_all();
      if (held) changed_.wait(g, [this] { return released_; });
    };
  }
  void wait_for_runs(size_t n) {
    std::unique_lock g(lock_);
    changed_.wait(g, [&] { return ran_.size() >= n; });
  }
  void release() {
    std::lock_guard g(lock_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> ran() {
    std::lock_guard g(lock_);
    return ran_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> ran_;
  bool released_ = false;
};

constexpr size_t kFlood = 1;
constexpr size_t kLane = 2;

struct TurnCase {
  const char* name;
  bool one_per_kind;
  std::vector<std::string> order;
};

class RequestQueueTurns : public testing::TestWithParam<TurnCase> {};

TEST_P(RequestQueueTurns, AFloodOfOneKindIsCutAtItsBoundAndTakesTurnsWithTheOtherKinds) {
  Recorder recorder;
  {
    pos::RequestQueue queue("the database",
                            {.threads = 1, .waiting_per_kind = 3, .waiting_in_all = 8, .one_per_kind = GetParam().one_per_kind});
    EXPECT_EQ(queue.submit(kFlood, recorder.task("flood 1", true)), std::nullopt);
    recorder.wait_for_runs(1);
    for (const char* name : {"flood 2", "flood 3", "flood 4"}) EXPECT_EQ(queue.submit(kFlood, recorder.task(name)), std::nullopt);
    EXPECT_EQ(queue.submit(kFlood, recorder.task("flood 5")),
              "busy: 3 requests like this one are already waiting for the database; try again once they have answered");
    EXPECT_EQ(queue.submit(kLane, recorder.task("lane")), std::nullopt);
    recorder.release();
  }  // every request queued runs before the queue goes
  EXPECT_EQ(recorder.ran(), GetParam().order);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RequestQueueTurns,
    testing::Values(TurnCase{"turn_taken_when_a_request_starts", false, {"flood 1", "flood 2", "lane", "flood 3", "flood 4"}},
                    TurnCase{"one_per_kind_next_turn_after_it_ran", true, {"flood 1", "lane", "flood 2", "flood 3", "flood 4"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RequestQueue, TheRequestsWaitingInAllAreBounded) {
  Recorder recorder;
  {
    pos::RequestQueue queue("the devices", {.threads = 1, .waiting_per_kind = 4, .waiting_in_all = 2});
    EXPECT_EQ(queue.submit(10, recorder.task("running", true)), std::nullopt);
    recorder.wait_for_runs(1);
    EXPECT_EQ(queue.submit(11, recorder.task("a")), std::nullopt);
    EXPECT_EQ(queue.submit(12, recorder.task("b")), std::nullopt);
    EXPECT_EQ(queue.submit(13, recorder.task("c")),
              "busy: 2 requests are already waiting for the devices; try again once they have answered");
    recorder.release();
    recorder.wait_for_runs(3);
    // Answered requests make room again.
    EXPECT_EQ(queue.submit(13, recorder.task("c again")), std::nullopt);
  }
  EXPECT_EQ(recorder.ran(), (std::vector<std::string>{"running", "a", "b", "c again"}));
}

}  // namespace
