/*
 * Keeps the table of open device links and ends them. Opens count against kMaxLinks through
 * OpenSlot, and insert hands out increasing handles. close, close_page and end_all take links out
 * under the lock and note them in ending_, so a stop can still cut links another thread is
 * closing. Each close sets the stop flag and closes the write line, cuts when the lane is
 * stopping, then waits: close waits itself, close_page hands the waiting to the closer, and
 * end_all waits for all.
 */
#include "hal_state.h"

#include <string>
#include <vector>

#include "mod/link.h"

namespace pos::hal {

// writes is built on *writer, which works only because writer is declared, and so initialised,
// first.
HalConnection::HalConnection(std::unique_ptr<mod::Link> w, const std::string& device, const std::string& thread_name)
    : writer(std::move(w)), writes(*writer, device, thread_name) {}

HalConnection::~HalConnection() {
  stop->store(true);
  writes.close("the device link is closed");
  join();
}

void HalConnection::close(uint32_t handle) {
  stop->store(true);
  writes.close("unknown handle " + std::to_string(handle));
}

void HalConnection::cut() { writer->cut(); }

// The reader thread is moved out under reader_lock, so only one caller joins it; a later join
// finds it empty and skips it.
void HalConnection::join() {
  std::thread taken;
  {
    std::lock_guard g(reader_lock);
    taken = std::move(reader);
  }
  if (taken.joinable()) taken.join();
  writes.join();
}

HalState::OpenSlot::OpenSlot(HalState& state) : state_(state) {
  std::lock_guard g(state_.lock);
  // Opens under way count too: with 63 links open and one open under way, a new open is refused.
  if (state_.connections.size() + state_.opening >= kMaxLinks)
    throw CommandError("too many device channels open (" + std::to_string(kMaxLinks) +
                       "): close one before opening another");
  ++state_.opening;
}

HalState::OpenSlot::~OpenSlot() {
  std::lock_guard g(state_.lock);
  --state_.opening;
}

uint32_t HalState::insert(std::shared_ptr<HalConnection> connection) {
  // fetch_add returns the old value, so the first handle is 1; the atomic counter needs no lock.
  const uint32_t handle = next_handle.fetch_add(1) + 1;
  std::lock_guard g(lock);
  connections.emplace(handle, std::move(connection));
  return handle;
}

std::shared_ptr<HalConnection> HalState::get(uint32_t handle) {
  std::lock_guard g(lock);
  const auto it = connections.find(handle);
  if (it == connections.end()) throw CommandError("unknown handle " + std::to_string(handle));
  return it->second;
}

bool HalState::take_out(std::map<uint32_t, std::shared_ptr<HalConnection>>::iterator it,
                        std::shared_ptr<HalConnection>& taken) {
  taken = std::move(it->second);
  connections.erase(it);
  // Connections already gone are pruned at each take-out, so the list holds only links still
  // ending.
  std::erase_if(ending_, [](const std::weak_ptr<HalConnection>& link) { return link.expired(); });
  ending_.push_back(taken);
  return stopping_;
}

void HalState::close(uint32_t handle) {
  std::shared_ptr<HalConnection> connection;
  bool stopping = false;
  {
    std::lock_guard g(lock);
    const auto it = connections.find(handle);
    // A handle that is not open returns quietly.
    if (it == connections.end()) return;
    stopping = take_out(it, connection);
  }
  connection->close(handle);
  if (stopping) connection->cut();
  connection->join();
}

void HalState::close_page(uintptr_t page) {
  std::vector<std::pair<uint32_t, std::shared_ptr<HalConnection>>> closing;
  bool stopping = false;
  {
    std::lock_guard g(lock);
    for (auto it = connections.begin(); it != connections.end();) {
      if (it->second->page == page) {
        // Taken before take_out erases the entry, which would invalidate it.
        const auto next = std::next(it);
        const uint32_t handle = it->first;
        std::shared_ptr<HalConnection> taken;
        stopping = take_out(it, taken);
        closing.emplace_back(handle, std::move(taken));
        it = next;
      } else {
        ++it;
      }
    }
  }
  std::vector<std::shared_ptr<HalConnection>> links;
  for (auto& [handle, connection] : closing) {
    connection->close(handle);
    if (stopping) connection->cut();
    links.push_back(std::move(connection));
  }
  closer_.hand_over(std::move(links));
}

void HalState::end_all() {
  std::map<uint32_t, std::shared_ptr<HalConnection>> ending;
  std::vector<std::shared_ptr<HalConnection>> closing;
  {
    std::lock_guard g(lock);
    // The swap empties the table under the lock, so a later close or close_page finds nothing to
    // take.
    ending.swap(connections);
    stopping_ = true;
    for (const auto& link : ending_)
      if (auto live = link.lock()) closing.push_back(std::move(live));
  }
  for (auto& [handle, connection] : ending) {
    connection->close(handle);
    connection->cut();
  }
  // Those being closed elsewhere: their closers wait for them, now without the time-out.
  for (const auto& connection : closing) connection->cut();
  // Joined only after every link is cut, so each wait is short.
  for (auto& [handle, connection] : ending) connection->join();
  closer_.wait_all();
}

HalState::~HalState() { end_all(); }

}  // namespace pos::hal
