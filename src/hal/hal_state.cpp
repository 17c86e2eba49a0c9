#include "hal_state.h"

#include <string>
#include <vector>

#include "mod/link.h"

namespace pos::hal {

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

std::shared_ptr<HalConnection> HalState::remove(uint32_t handle) {
  std::lock_guard g(lock);
  const auto it = connections.find(handle);
  if (it == connections.end()) return nullptr;
  auto connection = std::move(it->second);
  connections.erase(it);
  return connection;
}

void HalState::close_page(uintptr_t page) {
  std::vector<std::pair<uint32_t, std::shared_ptr<HalConnection>>> closing;
  {
    std::lock_guard g(lock);
    for (auto it = connections.begin(); it != connections.end();) {
      if (it->second->page == page) {
        closing.emplace_back(it->first, std::move(it->second));
        it = connections.erase(it);
      } else {
        ++it;
      }
    }
  }
  std::vector<std::shared_ptr<HalConnection>> links;
  for (auto& [handle, connection] : closing) {
    connection->close(handle);
    links.push_back(std::move(connection));
  }
  closer_.hand_over(std::move(links));
}

void HalState::end_all() {
  std::map<uint32_t, std::shared_ptr<HalConnection>> ending;
  {
    std::lock_guard g(lock);
    ending.swap(connections);
  }
  for (auto& [handle, connection] : ending) {
    connection->close(handle);
    connection->cut();
  }
  closer_.cut_all();
  for (auto& [handle, connection] : ending) connection->join();
  closer_.wait_all();
}

HalState::~HalState() { end_all(); }

}  // namespace pos::hal
