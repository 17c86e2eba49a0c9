#include "dev_server.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string_view>
#include <thread>

#include "dev_pages.h"
#include "event_buffers.h"
#include "head_bounded_server.h"
#include "json_text.h"
#include "base/data_dir.h"
#include "base/durable_file.h"
#include "base/json_input.h"
#include "base/log.h"
#include "base/stop_signal.h"

namespace pos::platform {
namespace {

// The largest request body: a catalogue import in one batch fits many times over.
constexpr size_t kMaxBodyBytes = size_t{64} << 20;
// Each event stream holds one of the server's threads for as long as it lasts; together they
// must leave most threads to commands.
constexpr int kServerThreads = 64;
constexpr int kMaxEventStreams = 16;
// A page holds its page stream for as long as it is loaded.
constexpr int kMaxPageStreams = 16;
// An idle stream looks for its client's hang-up and sends a comment this often; a client that
// vanished without one is noticed when the comment cannot be written.
constexpr int kStreamPollMs = 250;

// No windows and no monitors in this mode.
class HeadlessApp : public App {
 public:
  bool draws_windows() const override { return false; }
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

// Without SO_REUSEPORT, which the library sets by default: a second server on the same port
// must fail, not share the port and answer half of the page's requests with another token.
// SO_REUSEADDR stays so a restart can bind while the last run's connections linger.
void listening_socket_options(int sock) {
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// Why 127.0.0.1:port cannot be bound, in the OS's words (the library does not say).
std::string bind_failure(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return os_error_text(errno);
  listening_socket_options(fd);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int err = 0;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0) err = errno;
  ::close(fd);
  return err ? os_error_text(err) : "the port was taken and released meanwhile";
}

bool opens_link(const std::string& name) {
  return name == "hal_open_serial" || name == "hal_open_tcp" || name == "hal_open_file";
}

// The page id a request names in "x-pos-page": 0 when it names none (a script of its own).
std::variant<uint64_t, std::string> named_page(const httplib::Request& req) {
  const std::string text = req.get_header_value("x-pos-page");
  if (text.empty()) return uint64_t{0};
  if (text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::string("x-pos-page is not a page number");
  return std::stoull(text);
}

// The page's name for a command: "config", or a device command without its "hal_" (so an
// unknown device command is refused under the name the page used).
std::string command_name(const std::string& route) {
  if (route == "config") return "lane_config";
  return is_command(route) ? route : "hal_" + route;
}

// Waits for SIGTERM or SIGINT (catch_stop_signals, from the start of main).
void wait_for_stop_signal() {
  pollfd p{stop_descriptor(), POLLIN, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

class DevServer {
 public:
  DevServer(const AppContext& context, Host& host) : context_(context), host_(host), token_(random_token()) {}

  // Binds before the lane is set up, so a taken port stops the start before the database opens.
  std::optional<std::string> bind(uint16_t port);
  std::optional<std::string> serve();

 private:
  bool trusted_host(const httplib::Request& req) const;
  bool has_token(const httplib::Request& req) const { return same_secret(req.get_header_value("x-pos-token"), token_); }
  httplib::Server::HandlerResponse check_request(const httplib::Request& req, httplib::Response& res) const;
  CommandResult call(const std::string& name, json args, std::shared_ptr<EventBuffer> events, uint64_t page);
  void serve_file(const httplib::Request& req, httplib::Response& res, std::string path);
  void serve_command(const httplib::Request& req, std::string body, httplib::Response& res, const std::string& name);
  CommandResult open_link(const std::string& name, json args, uint64_t page);
  void serve_events(const httplib::Request& req, httplib::Response& res);
  void serve_page(const httplib::Request& req, httplib::Response& res);
  void serve_claim(const httplib::Request& req, const std::string& body, httplib::Response& res);
  void serve_release(const httplib::Request& req, const std::string& body, httplib::Response& res);
  void end_page(uint64_t page);

  const AppContext& context_;
  Host& host_;
  const std::string token_;
  uint16_t port_ = 0;
  EventBuffers buffers_;
  DevPages pages_;
  std::atomic<int> streams_{0};
  std::atomic<int> page_streams_{0};
  // Last, so it goes first: its handlers use everything above.
  HeadBoundedServer server_;
};

// Refuses other Host names so a rebinding web page cannot read the token from the page.
bool DevServer::trusted_host(const httplib::Request& req) const {
  const std::string host = req.get_header_value("Host");
  const std::string port = ":" + std::to_string(port_);
  return host == "127.0.0.1" + port || host == "localhost" + port;
}

// Runs before the body is read: a request without the token or from another Host never gets
// to send one, and one let through has its body read within a bounded time.
httplib::Server::HandlerResponse DevServer::check_request(const httplib::Request& req, httplib::Response& res) const {
  using Answer = httplib::Server::HandlerResponse;
  if (!trusted_host(req)) {
    res.status = 403;
    res.set_content(fmt::format("another Host: the development server answers only requests to 127.0.0.1:{0} or "
                                "localhost:{0}\n",
                                port_),
                    "text/plain");
    return Answer::Handled;
  }
  if (!req.path.starts_with("/api/")) return Answer::Unhandled;
  if (req.method == "GET") {
    if (same_secret(req.get_param_value("token"), token_)) return Answer::Unhandled;
    res.status = 401;
    res.set_content("missing or wrong token: the address needs the token printed at start-up (?token=...)\n", "text/plain");
    return Answer::Handled;
  }
  if (!has_token(req)) {
    send_answer(res, CommandResult::failure("missing or wrong x-pos-token"), 401);
    return Answer::Handled;
  }
  // The server's own cap would first read the whole body and drop it.
  const std::string length = req.get_header_value("Content-Length");
  if (length.size() > 20 || (!length.empty() && std::strtoull(length.c_str(), nullptr, 10) > kMaxBodyBytes)) {
    send_answer(res,
                CommandResult::failure(fmt::format("the request body is longer than the {} bytes the development server "
                                                   "takes (Content-Length: {})",
                                                   with_commas(kMaxBodyBytes), length.substr(0, 24))),
                413);
    return Answer::Handled;
  }
  return Answer::Unhandled;
}

CommandResult DevServer::call(const std::string& name, json args, std::shared_ptr<EventBuffer> events, uint64_t page) {
  CallContext ctx;
  ctx.page = static_cast<uintptr_t>(page);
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

void DevServer::serve_command(const httplib::Request& req, std::string body, httplib::Response& res,
                              const std::string& name) {
  // The body's bytes go as the values are read from them, so the two are never held whole at once.
  auto parsed = body.empty() ? parse_command_json("{}") : parse_command_body(std::move(body));
  if (auto* err = std::get_if<std::string>(&parsed))
    return send_answer(res, CommandResult::failure("the request body is not valid JSON: " + *err), 400);
  json args = std::move(std::get<json>(parsed));
  if (!args.is_object()) return send_answer(res, CommandResult::failure("the request body is not a JSON object"), 400);
  if (opens_link(name)) {
    const auto page = named_page(req);
    if (auto* err = std::get_if<std::string>(&page)) return send_answer(res, CommandResult::failure(*err), 400);
    return send_answer(res, open_link(name, std::move(args), std::get<uint64_t>(page)));
  }
  const json closing = name == "hal_close" ? args.value("handle", json()) : json();
  CommandResult r = call(name, std::move(args), nullptr, 0);
  // hal_close sends no event; ending the buffer ends its stream.
  if (r.ok && closing.is_number_unsigned()) buffers_.drop(closing.get<uint32_t>());
  send_answer(res, std::move(r));
}

// A link belongs to the page that asked for it and to nobody once that page or the request's
// client has gone: an open that finishes after either is closed again at once.
CommandResult DevServer::open_link(const std::string& name, json args, uint64_t page) {
  if (page != 0 && !pages_.alive(page))
    return CommandResult::failure("page " + std::to_string(page) + " has gone: reload the page");
  auto events = std::make_shared<EventBuffer>();
  args["onEvent"] = json::object({{"__devEvents", true}});
  CommandResult r = call(name, std::move(args), events, page);
  if (!r.ok || !r.value.is_number_unsigned()) return r;
  const auto handle = r.value.get<uint32_t>();
  // Attached before the page is checked: a page that ends after the check drops it with its own.
  buffers_.attach(handle, events, page);
  const ConnectionStream* client = HeadBoundedServer::current_connection();
  const bool page_gone = page != 0 && !pages_.alive(page);
  if (!page_gone && !(client && client->peer_gone())) return r;
  call("hal_close", json{{"handle", handle}}, nullptr, 0);
  buffers_.drop(handle);
  return CommandResult::failure(page_gone ? "page " + std::to_string(page) + " has gone: reload the page"
                                          : "the request's client left before the link was open");
}

void DevServer::serve_events(const httplib::Request& req, httplib::Response& res) {
  const std::string digits = req.matches[1];
  const auto number = digits.size() <= 10 ? std::stoull(digits) : UINT64_MAX;
  auto buffer = number <= UINT32_MAX ? buffers_.find(static_cast<uint32_t>(number)) : nullptr;
  if (!buffer) {
    res.status = 404;
    res.set_content("no device channel " + digits + " is open: its events have no stream\n", "text/plain");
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
          const ConnectionStream* client = HeadBoundedServer::current_connection();
          if (client && client->peer_gone()) return false;
          // A comment, which event sources skip: a client that left without a word fails the write.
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

// The page a reloaded page's tab held before, as its stream's "reloads" names it; 0 for none.
uint64_t reloaded_page(const httplib::Request& req) {
  const std::string text = req.get_param_value("reloads");
  uint64_t page = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), page);
  return error == std::errc() && end == text.data() + text.size() ? page : 0;
}

// A page's own stream: its first event names the page, and its end ends the page, closing every
// link the page opened (a reload, a closed tab, a browser that was killed).
void DevServer::serve_page(const httplib::Request& req, httplib::Response& res) {
  if (++page_streams_ > kMaxPageStreams) {
    --page_streams_;
    res.status = 503;
    res.set_content("too many open pages\n", "text/plain");
    return;
  }
  const uint64_t page = pages_.open(reloaded_page(req));
  auto named = std::make_shared<bool>(false);
  res.set_header("Cache-Control", "no-cache");
  res.set_chunked_content_provider(
      "text/event-stream",
      [this, page, named](size_t, httplib::DataSink& sink) {
        if (!*named) {
          *named = true;
          const std::string first = "data: {\"page\":" + std::to_string(page) + "}\n\n";
          return sink.write(first.data(), first.size());
        }
        std::string told;
        for (const auto& event : pages_.take_events(page)) told += "data: " + event + "\n\n";
        if (!told.empty()) return sink.write(told.data(), told.size());
        // Short waits, so a stop of the server is not held up by a page that stays.
        const ConnectionStream* client = HeadBoundedServer::current_connection();
        if (!client || client->peer_gone(std::chrono::milliseconds(kStreamPollMs))) return false;
        static constexpr std::string_view kIdle = ":\n\n";
        return sink.write(kIdle.data(), kIdle.size());
      },
      [this, page](bool) {
        --page_streams_;
        end_page(page);
      });
}

// The page a request of the lane's claim names, and its body as an object; an answer sent when
// either is not what it must be.
std::optional<std::pair<uint64_t, json>> claim_request(const httplib::Request& req, const std::string& body,
                                                        httplib::Response& res) {
  const auto page = named_page(req);
  if (auto* err = std::get_if<std::string>(&page)) {
    send_answer(res, CommandResult::failure(*err), 400);
    return std::nullopt;
  }
  const uint64_t id = std::get<uint64_t>(page);
  if (id == 0) {
    send_answer(res, CommandResult::failure("x-pos-page names no page"), 400);
    return std::nullopt;
  }
  auto parsed = parse_command_json(body.empty() ? "{}" : body);
  if (auto* err = std::get_if<std::string>(&parsed)) {
    send_answer(res, CommandResult::failure("the request body is not valid JSON: " + *err), 400);
    return std::nullopt;
  }
  json args = std::move(std::get<json>(parsed));
  if (!args.is_object()) {
    send_answer(res, CommandResult::failure("the request body is not a JSON object"), 400);
    return std::nullopt;
  }
  return std::pair{id, std::move(args)};
}

const char* left_behind_name(LeftBehind left) {
  switch (left) {
    case LeftBehind::start:
      return "start";
    case LeftBehind::page:
      return "page";
    case LeftBehind::reload:
      return "reload";
    case LeftBehind::nothing:
      break;
  }
  return "nothing";
}

// A page's claim on the lane before it sells: {take} asks the page that holds it to hand it over,
// which that page hears on its page stream.
void DevServer::serve_claim(const httplib::Request& req, const std::string& body, httplib::Response& res) {
  const auto request = claim_request(req, body, res);
  if (!request) return;
  const auto& [id, args] = *request;
  const json take = args.value("take", json(false));
  if (!take.is_boolean()) return send_answer(res, CommandResult::failure("take must be true or false"), 400);
  const auto grant = pages_.claim(id, take.get<bool>());
  if (!grant) return send_answer(res, CommandResult::failure("page " + std::to_string(id) + " has gone: reload the page"));
  ordered_json answer = {{"granted", grant->granted}};
  if (grant->granted) {
    answer["recover"] = left_behind_name(grant->recover);
    answer["term"] = grant->term;
  } else {
    answer["waiting"] = grant->waiting;
  }
  send_answer(res, CommandResult::success(std::move(answer)));
}

// The holder's hand-over, once its sale holds no payment under way: {term} names the holding it
// lets go of; the page that asked for the lane then hears that it is free.
void DevServer::serve_release(const httplib::Request& req, const std::string& body, httplib::Response& res) {
  const auto request = claim_request(req, body, res);
  if (!request) return;
  const auto& [id, args] = *request;
  const json term = args.value("term", json());
  if (!term.is_number_unsigned()) return send_answer(res, CommandResult::failure("term must be a holding's number"), 400);
  send_answer(res, CommandResult::success(ordered_json{{"released", pages_.release(id, term.get<uint64_t>())}}));
}

void DevServer::end_page(uint64_t page) {
  pages_.end(page);
  host_.state.hal.close_page(static_cast<uintptr_t>(page));
  buffers_.drop_page(page);
}

std::optional<std::string> DevServer::bind(uint16_t port) {
  httplib::Server& server = server_;
  // The benchmark's baseline only: the library's own socket settings.
  const char* defaults = std::getenv("POS_TCP_DEFAULTS");
  if (!(defaults && std::string_view(defaults) == "1")) set_connection_options(server);
  server.set_socket_options(listening_socket_options);
  // Each event stream and each waiting command holds a thread; the library's default of eight
  // lets a few open device streams starve every other request.
  server_.set_worker_threads(kServerThreads);
  server.set_payload_max_length(kMaxBodyBytes);
  // Short keep-alive so a stop is not held up by idle browser connections.
  server.set_keep_alive_timeout(1);
  server_.set_admission([this](const httplib::Request& req, httplib::Response& res) { return check_request(req, res); });
  server_.post("/api/db/query", [this](const httplib::Request& q, std::string body, httplib::Response& r) {
    serve_command(q, std::move(body), r, "db_query");
  });
  server_.post("/api/db/batch", [this](const httplib::Request& q, std::string body, httplib::Response& r) {
    serve_command(q, std::move(body), r, "db_batch");
  });
  server.Get("/api/page", [this](const httplib::Request& q, httplib::Response& r) { serve_page(q, r); });
  server_.post("/api/page/claim", [this](const httplib::Request& q, std::string body, httplib::Response& r) {
    serve_claim(q, body, r);
  });
  server_.post("/api/page/release", [this](const httplib::Request& q, std::string body, httplib::Response& r) {
    serve_release(q, body, r);
  });
  server.Get(R"(/api/hal/events/(\d+))", [this](const httplib::Request& q, httplib::Response& r) { serve_events(q, r); });
  server_.post(R"(/api/hal/([a-z_]+))", [this](const httplib::Request& q, std::string body, httplib::Response& r) {
    serve_command(q, std::move(body), r, command_name(q.matches[1]));
  });
  server.Get(R"(/.*)", [this](const httplib::Request& q, httplib::Response& r) { serve_file(q, r, q.path); });

  if (port == 0) {
    const int bound = server.bind_to_any_port("127.0.0.1");
    if (bound <= 0) return std::string("cannot listen on 127.0.0.1");
    port_ = static_cast<uint16_t>(bound);
  } else {
    if (!server.bind_to_port("127.0.0.1", port))
      return "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + bind_failure(port);
    port_ = port;
  }
  if (!server_.widen_accept_queue()) return "cannot listen on 127.0.0.1:" + std::to_string(port_) + ": " + os_error_text(errno);
  return std::nullopt;
}

std::optional<std::string> DevServer::serve() {
  if (stop_requested()) return std::nullopt;
  httplib::Server& server = server_;
  // Every page hears at once that another page, or another browser's, changed what it holds.
  struct Told {
    LaneChangeFeed& feed;
    uint64_t id;
    ~Told() { feed.stop(id); }
  } told{host_.state.lane_changes, host_.state.lane_changes.listen([this](const std::string& counters) {
           pages_.tell_all(R"({"changes":)" + counters + "}");
         })};
  // Serve before announcing the address: a page that opens it at once is answered.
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
  // The links first: a command waiting on a printer that stopped reading holds its worker, which
  // the server's stop waits for.
  host_.state.hal.end_all();
  server_.stop_serving();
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
    server = std::make_unique<DevServer>(context, host);
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  if (auto err = server->bind(port_)) {
    // Said on the terminal as well: whoever started the server is looking there, not at the log.
    std::fprintf(stderr, "Varnetica POS development server: %s\n", err->c_str());
    return err;
  }
  HeadlessApp app;
  setup(app);
  return server->serve();
}

}  // namespace pos::platform
