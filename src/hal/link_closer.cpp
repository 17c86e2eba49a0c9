/*
 * Joins links that were told to close, each on its own thread, so a link that is slow to end holds
 * up neither the caller nor the other links. hand_over starts one thread per link that joins it,
 * drops its pointer and raises that link's flag. The same call also reaps threads whose flag is
 * already up. wait_all takes the whole list under the lock and joins it outside.
 */
#include "link_closer.h"

#include <pthread.h>

#include <system_error>

#include "hal_state.h"

namespace pos::hal {

void LinkCloser::wait_all() {
  std::vector<Closing> all;
  {
    std::lock_guard g(lock_);
    all.swap(closing_);
  }
  // Joined outside the lock, so a hand_over made meanwhile is not held up behind a slow link.
  for (auto& c : all) c.thread.join();
}

void LinkCloser::hand_over(std::vector<std::shared_ptr<HalConnection>> links) {
  std::vector<Closing> ended;
  std::vector<std::shared_ptr<HalConnection>> here;
  {
    std::lock_guard g(lock_);
    // Threads whose link has ended are joined at once, so their number stays that of the links
    // still closing.
    std::erase_if(closing_, [&](Closing& c) {
      if (!c.ended->load()) return false;
      ended.push_back(std::move(c));
      return true;
    });
    for (auto& link : links) {
      auto flag = std::make_shared<std::atomic<bool>>(false);
      try {
        // The lambda holds its own copy of the pointer, and mutable lets it reset that copy. The
        // link may then be released on this thread before the flag is raised.
        closing_.push_back({std::thread([link, flag]() mutable {
                              ::pthread_setname_np(::pthread_self(), "hal-close");
                              link->join();
                              link.reset();
                              flag->store(true);
                            }),
                            flag});
      } catch (const std::system_error&) {
        // No thread could start, so the link is kept and joined on the caller's thread once the
        // lock is let go.
        here.push_back(std::move(link));
      }
    }
  }
  // These threads had already raised their flag, so each join waits only for its thread to return.
  for (auto& c : ended) c.thread.join();
  for (auto& link : here) link->join();
}

}  // namespace pos::hal
