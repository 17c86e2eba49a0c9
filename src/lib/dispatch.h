#pragma once
#include <string>

#include "app_state.h"
#include "command.h"
#include "support_post.h"
#include "worker_pool.h"

namespace pos {

struct Host {
  // Requests still waiting on the support service must not hold up the end of the process.
  ~Host() { support.closing = true; }

  AppState state;
  WorkerPool pool{8};
  SupportLink support;
  // A slow or silent support service holds only these threads, never the lane's.
  WorkerPool support_pool{4};
};

// Answers `log_line` at once and starts every other known command as a task on the pool.
// Returns false, answering nothing, for a name outside the command set.
bool dispatch_command(Host& host, const std::string& name, json args, CallContext ctx, Reply reply);

bool is_command(const std::string& name);

// The front doors' entry: dispatch, or answer "Command {} not found".
void invoke_command(Host& host, const std::string& name, json args, CallContext ctx, Reply reply);

}  // namespace pos
