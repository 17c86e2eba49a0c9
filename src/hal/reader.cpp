#include "reader.h"

#include <pthread.h>

#include <array>
#include <system_error>

#include "base/data_dir.h"
#include "base/panic.h"

namespace pos::hal {
namespace {

constexpr size_t kChunk = 2048;
// Also how long hal_close waits for an idle reader at most.
constexpr int kReadTimeoutMs = 20;
constexpr const char* kClosedByDevice = "connection closed by device";

ordered_json closed_event(const std::string& reason) {
  ordered_json event;
  event["kind"] = "closed";
  event["reason"] = reason;
  return event;
}

ordered_json data_event(const uint8_t* bytes, size_t count) {
  ordered_json event;
  event["kind"] = "data";
  event["bytes"] = ordered_json::array();
  auto& out = event["bytes"];
  out.get_ref<ordered_json::array_t&>().reserve(count);
  for (size_t i = 0; i < count; ++i) out.push_back(bytes[i]);
  return event;
}

void reader_loop(ReaderContext& ctx) {
  std::array<uint8_t, kChunk> buffer;
  while (!ctx.stop->load()) {
    const mod::ReadResult r = ctx.stream->read(buffer, kReadTimeoutMs);
    switch (r.status) {
      case mod::ReadStatus::data: send_hal_event(ctx.channel, data_event(buffer.data(), r.count)); break;
      case mod::ReadStatus::retry: break;
      case mod::ReadStatus::ended:
      case mod::ReadStatus::failed:
        // An end seen after hal_close asked for it is the page's own doing: no event.
        if (!ctx.stop->load())
          send_hal_event(ctx.channel, closed_event(r.status == mod::ReadStatus::ended ? kClosedByDevice : r.error));
        return;
    }
  }
}

void run_reader(const std::string& name, ReaderContext ctx) {
  ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
  const auto panic = catch_panic([&] { reader_loop(ctx); });
  // The reader is gone, so for the page the link has ended; it reconnects on this event.
  if (panic && !ctx.stop->load()) send_hal_event(ctx.channel, closed_event(*panic));
}

}  // namespace

void send_hal_event(const EventSink& channel, const ordered_json& event) {
  try {
    channel(event);
  } catch (...) {
  }
}

std::thread spawn_reader(const std::string& name, ReaderContext context) {
  try {
    return std::thread(run_reader, name, std::move(context));
  } catch (const std::system_error& e) {
    throw CommandError(os_error_text(e.code().value()));
  }
}

}  // namespace pos::hal
