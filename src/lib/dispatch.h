#pragma once
#include <string>

#include "app_state.h"
#include "base/command.h"
#include "download_save.h"
#include "request_queue.h"
#include "support_post.h"

namespace pos {

struct Host {
  // Requests still waiting on the support service must not hold up the end of the process.
  ~Host() { support.closing = true; }

  AppState state;
  SupportLink support;
  DownloadFolder download_folder;
  // The database runs one command at a time whatever the threads, so one thread serves it and
  // its lines keep their turns. A slow or silent support service holds only its own threads.
  RequestQueue database{"the database", {.threads = 1, .waiting_per_kind = 16, .waiting_in_all = 32, .one_per_kind = true}};
  // Each device's calls wait in a line of their own and run one at a time, so a page's writes to a
  // link reach its write line in the order sent, and a device that is slow to open holds up only
  // itself.
  RequestQueue devices{"the devices", {.threads = 4, .waiting_per_kind = 16, .waiting_in_all = 32, .one_per_kind = true}};
  RequestQueue settings{"the lane settings", {.threads = 2, .waiting_per_kind = 8, .waiting_in_all = 16}};
  RequestQueue support_posts{"the support service", {.threads = 4, .waiting_per_kind = 8, .waiting_in_all = 8}};
};

// Answers `log_line` at once and queues every other known command with its family (a refusal
// when the family's bounds are reached is answered at once). Returns false, answering nothing,
// for a name outside the command set.
bool dispatch_command(Host& host, const std::string& name, json args, CallContext ctx, Reply reply);

bool is_command(const std::string& name);

// The front doors' entry: dispatch, or answer "Command {} not found".
void invoke_command(Host& host, const std::string& name, json args, CallContext ctx, Reply reply);

}  // namespace pos
