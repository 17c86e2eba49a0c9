#include "dev_server.h"

#include <fcntl.h>
#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string_view>
#include <thread>

#include "event_buffers.h"
#include "json_text.h"
#include "base/json_input.h"
#include "base/log.h"

namespace pos::platform {
namespace {

// The largest request body: a catalogue import in one batch fits many times over.
constexpr size_t kMaxBodyBytes = size_t{64} << 20;
// Each event stream holds one of the server's threads for as long as it lasts; together they
// must leave most threads to commands.
constexpr int kServerThreads = 64;
constexpr int kMaxEventStreams = 16;
// An idle stream sends a comment this often, so a client that left is noticed at the next write.
constexpr int kStreamPollMs = 250;

// No windows and no monitors in this mode.
class HeadlessApp : public App {
 public:
  std::variant<std::vector<Monitor>, std::string> monitors() override { return std::vector<Monitor>{}; }
  bool has_window(std::string_view) override { return false; }
  std::variant<std::optional<Monitor>, std::string> window_monitor(std::string_view) override {
    return std::optional<Monitor>{};
  }
  std::optional<std::string> build_window(const WindowConfig&) override { return "no windows in this mode"; }
};

std::string random_token() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for the token");
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

bool same_secret(const std::string& given, const std::string& token) {
  return given.size() == token.size() && CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

void send_answer(httplib::Response& res, CommandResult&& r, int status = 200) {
  res.status = status;
  // Moved into the body: set_content would copy a query's answer once more. With the charset
  // named the server library leaves the body as it is instead of compressing it: on the loopback
  // a compressed answer only costs time at both ends.
  res.body = answer_text(std::move(r));
  res.set_header("Content-Type", "application/json; charset=utf-8");
}

// The page's name for a command: "config", or a device command without its "hal_" (so an
// unknown device command is refused under the name the page used).
std::string command_name(const std::string& route) {
  if (route == "config") return "lane_config";
  return is_command(route) ? route : "hal_" + route;
}

// A stop signal may land on any thread, including ones libraries started before main; the
// handler only wakes the waiting thread through a pipe.
int stop_pipe[2] = {-1, -1};

void on_stop_signal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(stop_pipe[1], &byte, 1);
}

void install_stop_handler() {
  if (::pipe2(stop_pipe, O_CLOEXEC) != 0) throw std::runtime_error("cannot create the stop pipe");
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
}

void wait_for_stop_signal() {
  char byte;
  while (::read(stop_pipe[0], &byte, 1) < 0 && errno == EINTR) {
  }
}

class DevServer {
 public:
  DevServer(const AppContext& context, Host& host) : context_(context), host_(host), token_(random_token()) {}

  std::optional<std::string> serve(uint16_t port);

 private:
  bool trusted_host(const httplib::Request& req) const;
  bool has_token(const httplib::Request& req) const { return same_secret(req.get_header_value("x-pos-token"), token_); }
  httplib::Server::HandlerResponse check_request(const httplib::Request& req, httplib::Response& res) const;
  CommandResult call(const std::string& name, json args, std::shared_ptr<EventBuffer> events);
  void serve_file(const httplib::Request& req, httplib::Response& res, std::string path);
  void serve_command(const httplib::Request& req, httplib::Response& res, const std::string& name);
  void serve_events(const httplib::Request& req, httplib::Response& res);

  const AppContext& context_;
  Host& host_;
  const std::string token_;
  uint16_t port_ = 0;
  EventBuffers buffers_;
  std::atomic<int> streams_{0};
};

// Refuses other Host names so a rebinding web page cannot read the token from the page.
bool DevServer::trusted_host(const httplib::Request& req) const {
  const std::string host = req.get_header_value("Host");
  const std::string port = ":" + std::to_string(port_);
  return host == "127.0.0.1" + port || host == "localhost" + port;
}

// Runs before the body is read: a request without the token or from another Host never gets
// to send one.
httplib::Server::HandlerResponse DevServer::check_request(const httplib::Request& req, httplib::Response& res) const {
  using Answer = httplib::Server::HandlerResponse;
  if (!trusted_host(req)) {
    res.status = 403;
    return Answer::Handled;
  }
  if (!req.path.starts_with("/api/")) return Answer::Unhandled;
  if (req.method == "GET") {
    if (same_secret(req.get_param_value("token"), token_)) return Answer::Unhandled;
    res.status = 401;
    return Answer::Handled;
  }
  if (!has_token(req)) {
    send_answer(res, CommandResult::failure("missing or wrong x-pos-token"), 401);
    return Answer::Handled;
  }
  // The server's own cap would first read the whole body and drop it.
  const std::string length = req.get_header_value("Content-Length");
  if (length.size() > 20 || (!length.empty() && std::strtoull(length.c_str(), nullptr, 10) > kMaxBodyBytes)) {
    res.status = 413;
    return Answer::Handled;
  }
  return Answer::Unhandled;
}

CommandResult DevServer::call(const std::string& name, json args, std::shared_ptr<EventBuffer> events) {
  CallContext ctx;
  ctx.open_channel = [events](const json&) -> EventSink {
    if (!events) throw CommandError("this command takes no event channel");
    return [events](const ordered_json& event) { events->push(json_text(event), event.value("kind", "") == "closed"); };
  };
  std::promise<CommandResult> answered;
  auto future = answered.get_future();
  invoke_command(host_, name, std::move(args), std::move(ctx),
                 [&answered](CommandResult r) { answered.set_value(std::move(r)); });
  return future.get();
}

void DevServer::serve_file(const httplib::Request& req, httplib::Response& res, std::string path) {
  if (path == "/") path = "/index.html";
  const EmbeddedFile* file = context_.find_file(path);
  if (!file) {
    res.status = 404;
    return;
  }
  std::string body(reinterpret_cast<const char*>(file->bytes.data()), file->bytes.size());
  const bool page = path.ends_with(".html");
  if (page) {
    // Pages carry the token, so they are handed only to whoever already holds it.
    if (!same_secret(req.get_param_value("token"), token_)) {
      res.status = 401;
      res.set_content("open the address printed at start-up, with its token\n", "text/plain");
      return;
    }
    const auto head = body.find("<head>");
    if (head != std::string::npos)
      body.insert(head + 6, "<meta name=\"pos-token\" content=\"" + token_ + "\">");
  }
  res.set_header("Content-Security-Policy", content_security_policy("'self'"));
  res.set_header("Cache-Control", "no-store");
  res.set_content(body, std::string(file->mime).c_str());
}

void DevServer::serve_command(const httplib::Request& req, httplib::Response& res, const std::string& name) {
  auto parsed = parse_command_json(req.body.empty() ? "{}" : req.body);
  if (auto* err = std::get_if<std::string>(&parsed))
    return send_answer(res, CommandResult::failure("the request body is not valid JSON: " + *err), 400);
  json args = std::move(std::get<json>(parsed));
  if (!args.is_object()) return send_answer(res, CommandResult::failure("the request body is not a JSON object"), 400);
  std::shared_ptr<EventBuffer> events;
  if (name == "hal_open_serial" || name == "hal_open_tcp" || name == "hal_open_file") {
    events = std::make_shared<EventBuffer>();
    args["onEvent"] = json::object({{"__devEvents", true}});
  }
  const json closing = name == "hal_close" ? args.value("handle", json()) : json();
  CommandResult r = call(name, std::move(args), events);
  if (r.ok && events && r.value.is_number_unsigned()) buffers_.attach(r.value.get<uint32_t>(), events);
  // hal_close sends no event; ending the buffer ends its stream.
  if (r.ok && closing.is_number_unsigned()) buffers_.drop(closing.get<uint32_t>());
  send_answer(res, std::move(r));
}

void DevServer::serve_events(const httplib::Request& req, httplib::Response& res) {
  const std::string digits = req.matches[1];
  const auto number = digits.size() <= 10 ? std::stoull(digits) : UINT64_MAX;
  auto buffer = number <= UINT32_MAX ? buffers_.find(static_cast<uint32_t>(number)) : nullptr;
  if (!buffer) {
    res.status = 404;
    return;
  }
  if (++streams_ > kMaxEventStreams) {
    --streams_;
    res.status = 503;
    res.set_content("too many open event streams\n", "text/plain");
    return;
  }
  const auto handle = static_cast<uint32_t>(number);
  const uint64_t stream = buffer->attach();
  res.set_header("Cache-Control", "no-cache");
  res.set_chunked_content_provider(
      "text/event-stream",
      [this, buffer, handle, stream](size_t, httplib::DataSink& sink) {
        // A closed handle or a newer stream for the same handle ends this one.
        if (buffer->superseded(stream) || !buffers_.find(handle)) {
          sink.done();
          return true;
        }
        auto event = buffer->peek(stream, kStreamPollMs);
        if (!event) {
          // A comment, which event sources skip: writing is the only way to learn the client left.
          static constexpr std::string_view kIdle = ":\n\n";
          return sink.write(kIdle.data(), kIdle.size());
        }
        const std::string chunk = "data: " + event->text + "\n\n";
        if (!sink.write(chunk.data(), chunk.size())) return false;
        buffer->sent(stream);
        if (event->closing) {
          buffers_.drop(handle);
          sink.done();
        }
        return true;
      },
      [this](bool) { --streams_; });
}

std::optional<std::string> DevServer::serve(uint16_t port) {
  httplib::Server server;
  // The benchmark's baseline only: the library's own socket settings.
  const char* defaults = std::getenv("POS_TCP_DEFAULTS");
  if (!(defaults && std::string_view(defaults) == "1")) set_connection_options(server);
  // Each event stream and each waiting command holds a thread; the library's default of eight
  // lets a few open device streams starve every other request.
  server.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  server.set_payload_max_length(kMaxBodyBytes);
  // Short keep-alive so a stop is not held up by idle browser connections.
  server.set_keep_alive_timeout(1);
  server.set_pre_routing_handler(
      [this](const httplib::Request& req, httplib::Response& res) { return check_request(req, res); });
  server.Post("/api/db/query", [this](const httplib::Request& q, httplib::Response& r) { serve_command(q, r, "db_query"); });
  server.Post("/api/db/batch", [this](const httplib::Request& q, httplib::Response& r) { serve_command(q, r, "db_batch"); });
  server.Get(R"(/api/hal/events/(\d+))", [this](const httplib::Request& q, httplib::Response& r) { serve_events(q, r); });
  server.Post(R"(/api/hal/([a-z_]+))", [this](const httplib::Request& q, httplib::Response& r) {
    serve_command(q, r, command_name(q.matches[1]));
  });
  server.Get(R"(/.*)", [this](const httplib::Request& q, httplib::Response& r) { serve_file(q, r, q.path); });

  if (port == 0) {
    const int bound = server.bind_to_any_port("127.0.0.1");
    if (bound <= 0) return std::string("cannot listen on 127.0.0.1");
    port_ = static_cast<uint16_t>(bound);
  } else {
    if (!server.bind_to_port("127.0.0.1", port)) return "cannot listen on 127.0.0.1:" + std::to_string(port);
    port_ = port;
  }
  // Serve before announcing the address; a stop that came before the loop ran would be lost.
  std::atomic<bool> ended{false};
  std::thread listener([&] {
    server.listen_after_bind();
    ended = true;
  });
  while (!server.is_running() && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (ended) {
    listener.join();
    return std::string("the development server stopped at once");
  }
  // Printed, not logged: the token is a secret and the log is not.
  std::printf("Varnetica POS development server: http://127.0.0.1:%u/?token=%s\n", unsigned(port_), token_.c_str());
  std::fflush(stdout);
  write_log("INFO", "development server listening on 127.0.0.1:" + std::to_string(port_));

  wait_for_stop_signal();
  server.stop();
  listener.join();
  return std::nullopt;
}

}  // namespace

void set_connection_options(httplib::Server& server) {
  // An answer leaves as two writes, head then body; with Nagle's algorithm the body would wait
  // for the page's delayed acknowledgement of the head. Accepted connections inherit the option
  // from the listening socket.
  server.set_tcp_nodelay(true);
}

std::optional<std::string> DevServerFramework::run(const AppContext& context, Host& host,
                                                   const std::function<void(App&)>& setup) {
  std::unique_ptr<DevServer> server;
  try {
    install_stop_handler();
    server = std::make_unique<DevServer>(context, host);
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  HeadlessApp app;
  setup(app);
  return server->serve(port_);
}

}  // namespace pos::platform
