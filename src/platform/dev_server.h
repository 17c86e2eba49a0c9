#pragma once
#include <cstdint>

#include "lib/startup.h"

namespace httplib {
class Server;
}

namespace pos::platform {

// Socket settings of the development server's connections.
void set_connection_options(httplib::Server& server);

// The development front door: HTTP on 127.0.0.1 with a per-start token, no windows.
class DevServerFramework : public Framework {
 public:
  explicit DevServerFramework(uint16_t port) : port_(port) {}
  std::optional<std::string> run(const AppContext& context, Host& host,
                                 const std::function<void(App&)>& setup) override;

 private:
  uint16_t port_;
};

}  // namespace pos::platform
