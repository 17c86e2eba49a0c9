#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace pos::platform {

// The longest an input waits while the page takes nothing: a key the web view keeps for an input
// method, or a press it gives the page no event of, never comes, and a page that stopped answering
// takes nothing. Past it, what was held goes on. A page that is slowly taking what was handed to
// it is still answering: each word from it starts the wait again.
inline constexpr std::chrono::milliseconds kLongestInputHold{5000};

// How the web view hands an input to the page. It keeps key presses and releases in one queue and
// presses and releases of the mouse's buttons in another, and hands each queue's next input over
// only once the page has taken the one before: on a busy machine a click overtakes keys typed
// before it, and a key the click before it. A press the page gets no counted event of (a double
// click's first, which the web view drops; a touch screen's; a fourth button's) waits only behind
// what is held.
enum class InputKind { key, button, other };

// The order of input, kept where it is made: an input of one kind goes to the page only once the
// page has taken every input of the other kind handed over before it, and whatever comes after a
// held input waits behind it. Inputs of one kind go on at once: the web view keeps their order.
template <typename Input>
class InputQueue {
 public:
  using Clock = std::chrono::steady_clock;

  // An input as it comes: answered back when it may go to the page now (counted as handed), kept
  // otherwise, behind what is held, until `ready` hands it on.
  std::optional<Input> arrive(InputKind kind, Input input, Clock::time_point now) {
    if (held_.empty() && may_go(kind)) {
      handed(kind);
      return input;
    }
    held_.push_back({kind, std::move(input)});
    if (held_.size() == 1) blocked_since_ = now;
    return std::nullopt;
  }

  // The page took an input of this kind. More than was handed is a word of a document before the
  // one that counts now.
  void taken(InputKind kind, Clock::time_point now) {
    if (kind == InputKind::key && keys_.taken < keys_.handed) ++keys_.taken;
    if (kind == InputKind::button && buttons_.taken < buttons_.handed) ++buttons_.taken;
    last_word_ = now;
  }

  // The held inputs that may go now, oldest first, each counted as handed.
  std::vector<Input> ready(Clock::time_point now) {
    std::vector<Input> going;
    while (!held_.empty() && may_go(held_.front().kind)) {
      handed(held_.front().kind);
      going.push_back(std::move(held_.front().input));
      held_.pop_front();
      blocked_since_ = now;
    }
    return going;
  }

  // When the input held first has waited the longest an input waits with no word from the page;
  // none while nothing is held.
  std::optional<Clock::time_point> deadline() const {
    if (held_.empty()) return std::nullopt;
    return std::max(blocked_since_, last_word_) + kLongestInputHold;
  }

  struct Outstanding {
    uint64_t keys = 0;
    uint64_t buttons = 0;
  };

  // Gives up on what the page has not taken, so that what is held can go; answers what that was.
  Outstanding give_up() {
    const Outstanding was{keys_.handed - keys_.taken, buttons_.handed - buttons_.taken};
    keys_.taken = keys_.handed;
    buttons_.taken = buttons_.handed;
    return was;
  }

  // A new document in the view: what the last one was handed is no longer on its way to it.
  void restart() {
    keys_ = {};
    buttons_ = {};
  }

 private:
  struct Count {
    uint64_t handed = 0;
    uint64_t taken = 0;
    bool all_taken() const { return taken == handed; }
  };
  struct Held {
    InputKind kind;
    Input input;
  };

  bool may_go(InputKind kind) const {
    if (kind == InputKind::key) return buttons_.all_taken();
    if (kind == InputKind::button) return keys_.all_taken();
    return true;
  }

  void handed(InputKind kind) {
    if (kind == InputKind::key) ++keys_.handed;
    if (kind == InputKind::button) ++buttons_.handed;
  }

  std::deque<Held> held_;
  Count keys_;
  Count buttons_;
  Clock::time_point blocked_since_{};
  Clock::time_point last_word_{};
};

}  // namespace pos::platform
