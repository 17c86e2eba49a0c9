#include "platform/dev_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <optional>
#include <thread>

#include "tcp_options.h"

namespace {

// What the socket that carries a request answers for TCP_NODELAY, seen from the server's side.
std::optional<bool> served_nodelay(bool configured) {
  httplib::Server server;
  if (configured) pos::platform::set_connection_options(server);
  const int port = server.bind_to_any_port("127.0.0.1");
  std::optional<bool> seen;
  server.Get("/", [&](const httplib::Request& req, httplib::Response& res) {
    seen = pos_test::nodelay_between(static_cast<uint16_t>(port), static_cast<uint16_t>(req.remote_port));
    res.set_content("{}", "application/json");
  });
  std::thread listener([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  httplib::Client client("127.0.0.1", port);
  const auto answer = client.Get("/");
  server.stop();
  listener.join();
  EXPECT_TRUE(answer && answer->status == 200);
  return seen;
}

// A command's answer must not wait for the page's delayed acknowledgement of its head.
TEST(DevServer, AcceptedConnectionsSendWithoutNagle) {
  EXPECT_EQ(served_nodelay(true), std::optional<bool>(true));
  // The library's default, which the server must not keep.
  EXPECT_EQ(served_nodelay(false), std::optional<bool>(false));
}

}  // namespace
