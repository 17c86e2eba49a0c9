#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/command.h"
#include "link_closer.h"
#include "write_line.h"

namespace pos::hal {

namespace mod {
class Link;
}

// One open device link. The table holds it, and a hand-over of a write or a close holds it for
// its call (the closer of a page's links until the link has ended); its write line's own thread
// never does, so the link never ends on that thread.
struct HalConnection {
  // Starts the link's write line; `device` names the link in its refusals. Throws CommandError
  // when the line's thread cannot start.
  HalConnection(std::unique_ptr<mod::Link> writer, const std::string& device, const std::string& thread_name);
  // Closes the link as close() and join() do, answering the writes still waiting with a closed
  // link's text.
  ~HalConnection();

  std::unique_ptr<mod::Link> writer;
  // Declared after the writer, which it writes to until it ends.
  WriteLine writes;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::mutex reader_lock;
  std::thread reader;
  uintptr_t page = 0;

  // Sets the stop flag, and the writes still waiting answer "unknown handle {}", as any later
  // write does; returns at once.
  void close(uint32_t handle);
  // Waits for the reader (at most one read time-out) and for a write under way (the link's own
  // time-out bounds it): the link's descriptors are closed once the connection goes after this.
  void join();
  // The lane is stopping: a write under way fails now instead of at the link's time-out.
  void cut();
};

// Device table: handles start at 1 and are never reused.
struct HalState {
  // Each link holds a reader thread and two descriptors. A lane needs two (printer and scale) per
  // page; this many keeps any number of opens well away from the process's descriptor limit,
  // where every file the host opens would fail with a misleading cause.
  static constexpr size_t kMaxLinks = 64;

  std::mutex lock;
  std::map<uint32_t, std::shared_ptr<HalConnection>> connections;
  std::atomic<uint32_t> next_handle{0};
  // Opens under way; they count against kMaxLinks from their start.
  size_t opening = 0;

  // Held by an open while it works: throws CommandError when kMaxLinks links are open or opening.
  class OpenSlot {
   public:
    explicit OpenSlot(HalState& state);
    ~OpenSlot();
    OpenSlot(const OpenSlot&) = delete;
    OpenSlot& operator=(const OpenSlot&) = delete;

   private:
    HalState& state_;
  };

  uint32_t insert(std::shared_ptr<HalConnection> connection);
  // Throws CommandError "unknown handle {}".
  std::shared_ptr<HalConnection> get(uint32_t handle);
  // hal_close: takes the link out of the table and waits for it to end (a write under way to a
  // printer that stopped reading, up to its time-out), unless the lane stops meanwhile, which cuts
  // it. Nothing for a handle that is not open.
  void close(uint32_t handle);
  // Closes every link the page opened (it navigated or reloaded), as hal_close would, but
  // returns at once: the window calls it on its main loop, which a printer that stopped reading
  // must not freeze. The links end on threads of their own.
  void close_page(uintptr_t page);
  // The lane is stopping: closes every link, those of closed pages still ending included, cuts
  // their writes under way (a printer that stopped reading must not hold up the stop) and waits
  // for them all.
  void end_all();
  // Ends every link as end_all does, so none outlives the state its events and answers are sent
  // through.
  ~HalState();

 private:
  // Out of the table and still ending (hal_close, close_page): under `lock`, so that a stop finds
  // each link either in the table or here. Entries lapse as their links go.
  std::vector<std::weak_ptr<HalConnection>> ending_;
  // Set by end_all: a link taken out of the table after it is cut at once.
  bool stopping_ = false;
  // Under `lock`: the entry is the connection's until it is ended.
  bool take_out(std::map<uint32_t, std::shared_ptr<HalConnection>>::iterator it,
                std::shared_ptr<HalConnection>& taken);

  // Last, so it goes first: it waits for the links of closed pages.
  LinkCloser closer_;
};

// A device's network address as the lane configuration names it.
struct TcpAddress {
  std::string host;
  uint16_t port = 0;
};

ordered_json hal_list_serial_ports(const json& args);
// Opens serial character devices only; `allow_pseudo_terminals` lets tests use a pty as a port.
ordered_json hal_open_serial(const json& args, HalState& state, const CallContext& ctx,
                             bool allow_pseudo_terminals);
// Connects only to one of `devices`, so a page cannot reach other services through device events.
ordered_json hal_open_tcp(const json& args, HalState& state, const CallContext& ctx,
                          const std::vector<TcpAddress>& devices);
// Opens only `configured`, the printer file of the lane configuration, and only a character device
// under /dev.
ordered_json hal_open_file(const json& args, HalState& state, const CallContext& ctx, const std::string& configured);
// Checks the arguments and hands the bytes to the link's write line; `done` is told once they are
// written and flushed, or why not. Throws CommandError for what is known at once: the arguments,
// an unknown handle, a full line.
void hal_write(const json& args, HalState& state, WriteLine::Done done);
ordered_json hal_close(const json& args, HalState& state);

}  // namespace pos::hal
