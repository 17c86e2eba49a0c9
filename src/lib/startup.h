#pragma once
#include <functional>
#include <optional>
#include <string>

#include "app_context.h"
#include "dispatch.h"
#include "framework.h"

namespace pos {

// A web-view layer: it creates the configured windows when its loop is ready, calls `setup`
// once, then serves pages and commands until the loop ends. The error text if it cannot run.
class Framework {
 public:
  virtual ~Framework() = default;
  virtual std::optional<std::string> run(const AppContext& context, Host& host,
                                         const std::function<void(App&)>& setup) = 0;
};

// The exit code of a start that finds its data folder held by another process.
inline constexpr int kSecondStartExit = 3;

// The process's start-up routine; answers the exit code.
int run(Framework& framework, Host& host);

// Data folder, log, database and customer display; never fails.
void setup_lane(App& app, Host& host, const std::string& identifier);

}  // namespace pos
