#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "base/command.h"
#include "mod/link.h"

namespace pos::hal {

// What a reader thread owns; it closes the stream and lets go of the channel when it ends.
struct ReaderContext {
  std::shared_ptr<std::atomic<bool>> stop;
  std::unique_ptr<mod::Link> stream;
  EventSink channel;
};

// Starts the reader thread; throws CommandError with the thread-creation error text.
std::thread spawn_reader(const std::string& name, ReaderContext context);

// Delivers one event; a page that is gone is not the reader's problem.
void send_hal_event(const EventSink& channel, const ordered_json& event);

}  // namespace pos::hal
