#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pos {

// The calls of one family of commands (the database, the devices, the support service, the
// lane's settings), run on the family's own threads so that a flood of one family never holds
// another's. Within a family each kind of request (a command, and for the database its
// statements) waits in its own line, and the lines take turns: a flood of one kind waits behind
// itself, not in front of the lane's other requests. The requests waiting are bounded per kind
// and in all; a request beyond either bound is refused at once.
class RequestQueue {
 public:
  struct Limits {
    unsigned threads;
    size_t waiting_per_kind;
    size_t waiting_in_all;
    // A kind runs one request at a time and takes its next turn behind the kinds that came
    // meanwhile: for a family whose requests run one at a time anyway, a flood then holds the
    // others up by one request, not two.
    bool one_per_kind = false;
  };

  // `family` names what the requests wait for in the refusal text ("the database").
  RequestQueue(std::string family, Limits limits);
  // Runs every request already queued, then stops the threads.
  ~RequestQueue();
  RequestQueue(const RequestQueue&) = delete;
  RequestQueue& operator=(const RequestQueue&) = delete;

  // Queues the task in the line of `kind`; answers the refusal text instead when a bound is reached.
  std::optional<std::string> submit(size_t kind, std::function<void()> task);

 private:
  void work();
  const std::string family_;
  const Limits limits_;
  std::mutex lock_;
  std::condition_variable ready_;
  std::unordered_map<size_t, std::deque<std::function<void()>>> lines_;
  // The kinds with a request waiting, in the order they take their turns.
  std::deque<size_t> turns_;
  // With one_per_kind: the kinds with a request running, which wait for it before their next turn.
  std::unordered_set<size_t> running_;
  size_t waiting_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace pos
