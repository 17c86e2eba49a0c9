#include "platform/dev_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "platform/head_bounded_server.h"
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

int connect_loopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect failed");
  return fd;
}

// A body of 60 MiB may take 18 s to arrive; a stop must not wait for it, nor for the client that
// dribbles it, to end the server's workers.
TEST(DevServer, AStopCutsTheWaitForASlowBody) {
  pos::platform::HeadBoundedServer server;
  server.set_payload_max_length(size_t{64} << 20);
  std::promise<void> admitted;
  server.set_admission([&](const httplib::Request&, httplib::Response&) {
    admitted.set_value();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.post("/", [](const httplib::Request&, std::string, httplib::Response& res) { res.status = 200; });
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread listener([&] { server.listen_after_bind(); });
  const int client = connect_loopback(port);
  const std::string head = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(60 << 20) + "\r\n\r\n{";
  ASSERT_EQ(::write(client, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  // From here on its worker waits for the body.
  admitted.get_future().wait();

  const auto asked = std::chrono::steady_clock::now();
  server.stop_serving();
  listener.join();
  const auto took = std::chrono::steady_clock::now() - asked;
  ::close(client);
  EXPECT_LT(took, std::chrono::seconds(9));
}

}  // namespace
