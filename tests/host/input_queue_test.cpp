/*
 * Tests a queue that passes an input to the page at once while nothing of another kind is still on
 * its way, and otherwise holds that input and everything after it. arrive either hands an input on
 * or holds it. taken records the page's word that it took one input of a kind, and ready then
 * releases whatever no longer has to wait. deadline gives the time by which holding must end, and
 * give_up abandons what was handed on and never taken. restart begins the count again for a new
 * document.
 */
#include "platform/input_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pos::platform::InputKind;
using pos::platform::InputQueue;
using pos::platform::kLongestInputHold;
using Clock = InputQueue<std::string>::Clock;

// Short names keep the input lists in the tests readable.
constexpr auto key = InputKind::key;
constexpr auto button = InputKind::button;
constexpr auto other = InputKind::other;

// Feeds the inputs in turn; answers those that went to the page at once.
std::vector<std::string> arrive(InputQueue<std::string>& queue, std::vector<std::pair<InputKind, std::string>> inputs,
                                Clock::time_point at = {}) {
  std::vector<std::string> went;
  // Only inputs handed on at once are collected here; held ones come out later through ready.
  for (auto& [kind, name] : inputs)
    if (auto back = queue.arrive(kind, name, at)) went.push_back(*back);
  return went;
}

TEST(InputQueue, InputsOfOneKindGoOnAtOnceInTheOrderMade) {
  InputQueue<std::string> queue;
  EXPECT_EQ(arrive(queue, {{key, "1 down"}, {key, "1 up"}, {key, "2 down"}}),
            (std::vector<std::string>{"1 down", "1 up", "2 down"}));
  EXPECT_FALSE(queue.deadline()) << "nothing is held";
}

TEST(InputQueue, AClickAfterKeysWaitsUntilThePageHasTakenEveryKeyAndWhatComesAfterWaitsBehindIt) {
  InputQueue<std::string> queue;
  // The click is held behind the two keys that were handed on, and its release, the other input
  // and the later key queue behind it, so only the keys come back.
  EXPECT_EQ(arrive(queue, {{key, "3 down"}, {key, "3 up"}, {button, "press"}, {button, "release"}, {other, "fourth button"},
                           {key, "4 down"}}),
            (std::vector<std::string>{"3 down", "3 up"}));
  queue.taken(key, {});
  EXPECT_TRUE(queue.ready({}).empty()) << "a key is still on its way";
  queue.taken(key, {});
  // With both keys taken, the click goes on with its release and with the other input, which
  // waited only because it stood behind them; the key 4 down now waits for both buttons.
  EXPECT_EQ(queue.ready({}), (std::vector<std::string>{"press", "release", "fourth button"}));
  queue.taken(button, {});
  EXPECT_TRUE(queue.ready({}).empty()) << "the key waits for the click's release";
  queue.taken(button, {});
  EXPECT_EQ(queue.ready({}), (std::vector<std::string>{"4 down"}));
  EXPECT_FALSE(queue.deadline()) << "nothing is held";
}

TEST(InputQueue, WhatThePageHearsOfInNoCountedEventWaitsOnlyBehindWhatIsHeld) {
  InputQueue<std::string> queue;
  EXPECT_EQ(arrive(queue, {{key, "a"}, {other, "fourth button"}, {other, "fourth button"}}),
            (std::vector<std::string>{"a", "fourth button", "fourth button"}));
}

TEST(InputQueue, AWordOfMoreThanWasHandedCountsForNothingLater) {
  InputQueue<std::string> queue;
  // Words of the document before a reload, after the new one began counting.
  queue.restart();
  // These two words come when no key has been handed on since the restart, so they are dropped,
  // and the single taken word later still frees the press.
  queue.taken(key, {});
  queue.taken(key, {});
  EXPECT_EQ(arrive(queue, {{key, "a"}, {button, "press"}}), (std::vector<std::string>{"a"}));
  queue.taken(key, {});
  EXPECT_EQ(queue.ready({}), (std::vector<std::string>{"press"}));
}

TEST(InputQueue, ANewDocumentHasNothingOnItsWayToIt) {
  InputQueue<std::string> queue;
  EXPECT_EQ(arrive(queue, {{key, "a"}, {button, "press"}}), (std::vector<std::string>{"a"}));
  // After the restart nothing counts as on its way, so the held press is ready without any taken
  // word.
  queue.restart();
  EXPECT_EQ(queue.ready({}), (std::vector<std::string>{"press"}));
}

TEST(InputQueue, HeldPastTheBoundWithNoWordFromThePageTheInputsGoOnOnceTheQueueGivesUpOnWhatItNeverTook) {
  InputQueue<std::string> queue;
  const Clock::time_point start{};
  EXPECT_FALSE(queue.deadline());
  arrive(queue, {{key, "a"}, {key, "b"}, {button, "press"}}, start);
  // Holding began when the press was held at start, so the bound runs from there.
  ASSERT_EQ(queue.deadline(), start + kLongestInputHold);
  // A page slowly taking what it was handed is still answering: the wait starts again.
  const auto word = start + std::chrono::seconds(4);
  queue.taken(key, word);
  EXPECT_TRUE(queue.ready(word).empty()) << "one key is still on its way";
  EXPECT_EQ(queue.deadline(), word + kLongestInputHold);
  // One of the two keys was never taken, and give_up reports it as the only abandoned input.
  const auto gone = queue.give_up();
  EXPECT_EQ(gone.keys, 1u);
  EXPECT_EQ(gone.buttons, 0u);
  EXPECT_EQ(queue.ready(word + kLongestInputHold), (std::vector<std::string>{"press"}));
  // With the press handed on nothing is held, so there is no deadline.
  EXPECT_FALSE(queue.deadline());
}

TEST(InputQueue, ABlockedInputWaitsItsBoundFromWhenItReachedTheFront) {
  InputQueue<std::string> queue;
  const Clock::time_point start{};
  arrive(queue, {{key, "a"}, {button, "press"}, {button, "release"}, {key, "b"}}, start);
  queue.taken(key, start);
  const auto later = start + std::chrono::seconds(2);
  EXPECT_EQ(queue.ready(later), (std::vector<std::string>{"press", "release"}));
  // The key b reached the front when ready ran at later, so its bound counts from later and not
  // from start.
  EXPECT_EQ(queue.deadline(), later + kLongestInputHold);
}

}  // namespace
