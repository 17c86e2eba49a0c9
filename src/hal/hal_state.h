#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "../lib/command.h"

namespace pos::hal {

struct HalConnection;

// Device table: handles start at 1 and are never reused.
struct HalState {
  std::mutex lock;
  std::map<uint32_t, std::shared_ptr<HalConnection>> connections;
  std::atomic<uint32_t> next_handle{1};
  ~HalState();
};

ordered_json hal_list_serial_ports(const json& args);
ordered_json hal_open_serial(const json& args, HalState& state, const CallContext& ctx);
ordered_json hal_open_tcp(const json& args, HalState& state, const CallContext& ctx);
ordered_json hal_write(const json& args, HalState& state);
ordered_json hal_close(const json& args, HalState& state);

}  // namespace pos::hal
