#include "lib/support_post.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "lib/dispatch.h"
#include "platform/https_post.h"
#include "tcp_options.h"

namespace {

namespace fs = std::filesystem;
using pos::json;

// A support service on 127.0.0.1 whose answer each test sets; it records what reached it.
class FakeService {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  FakeService() {
    server_.Post(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      Handler handler;
      {
        std::lock_guard g(lock_);
        requests_.push_back(req.path + " " + req.get_header_value("Content-Type") + " " + req.body);
        handler = handler_;
      }
      handler(req, res);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeService() {
    release();
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void answer(Handler handler) {
    std::lock_guard g(lock_);
    handler_ = std::move(handler);
  }
  // Answers nothing until released (at most 10 s), as a service that hangs.
  void hang() {
    answer([this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock g(lock_);
      released_.wait_for(g, std::chrono::seconds(10), [this] { return free_; });
      res.status = 204;
    });
  }
  void release() {
    std::lock_guard g(lock_);
    free_ = true;
    released_.notify_all();
  }
  std::vector<std::string> requests() {
    std::lock_guard g(lock_);
    return requests_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable released_;
  bool free_ = false;
  Handler handler_ = [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"unread":1})", "application/json");
  };
  std::vector<std::string> requests_;
};

class SupportPost : public testing::Test {
 protected:
  void SetUp() override {
    // Made by mkdtemp, not named after the test: a parameterised case's name holds a "/", and
    // removing that folder left its parent behind.
    std::string pattern = (fs::temp_directory_path() / "support-post-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    folder_ = pattern;
    auto startup = std::make_shared<pos::StartupState>();
    startup->data_dir = folder_;
    host_ = std::make_unique<pos::Host>();
    host_->state.register_startup(startup);
    host_->support.post = pos::platform::https_post;
    configure(service_.base() + "/");
  }
  void TearDown() override {
    host_.reset();
    fs::remove_all(folder_);
  }

  void configure(const json& url) {
    std::ofstream(folder_ / "lane.config.json") << json{{"controlCentre", {{"url", url}, {"share", true}}}}.dump();
  }
  std::future<pos::CommandResult> start(const std::string& command, json args) {
    auto done = std::make_shared<std::promise<pos::CommandResult>>();
    auto answer = done->get_future();
    pos::invoke_command(*host_, command, std::move(args), {}, [done](pos::CommandResult r) { done->set_value(r); });
    return answer;
  }
  pos::CommandResult post(const std::string& url, json body = {{"device", "OSU-L01-1a2b"}}) {
    return start("support_post", {{"url", url}, {"body", std::move(body)}}).get();
  }

  FakeService service_;
  fs::path folder_;
  std::unique_ptr<pos::Host> host_;
};

TEST_F(SupportPost, PostsJsonToEachOfTheFourPathsAndAnswersStatusAndBody) {
  for (const std::string path : {"/v1/heartbeat", "/v1/tickets", "/v1/inbox", "/v1/tickets/reply"}) {
    const auto r = post(service_.base() + path, {{"device", "d"}, {"markRead", true}});
    ASSERT_TRUE(r.ok) << path << ": " << r.error;
    EXPECT_EQ(r.value.dump(), R"({"status":200,"body":{"unread":1}})");
  }
  EXPECT_EQ(service_.requests(),
            (std::vector<std::string>{R"(/v1/heartbeat application/json {"device":"d","markRead":true})",
                                      R"(/v1/tickets application/json {"device":"d","markRead":true})",
                                      R"(/v1/inbox application/json {"device":"d","markRead":true})",
                                      R"(/v1/tickets/reply application/json {"device":"d","markRead":true})"}));
}

TEST_F(SupportPost, TheRequestLeavesWithoutNagle) {
  std::optional<bool> nodelay;
  service_.answer([&](const httplib::Request& req, httplib::Response& res) {
    // The lane's end of the connection: its local port is the port the service sees.
    nodelay = pos_test::nodelay_between(static_cast<uint16_t>(req.remote_port), static_cast<uint16_t>(service_.port()));
    res.set_content("{}", "application/json");
  });
  ASSERT_TRUE(post(service_.base() + "/v1/heartbeat").ok);
  EXPECT_EQ(nodelay, std::optional<bool>(true));
}

TEST_F(SupportPost, AnOtherStatusIsAnAnswerAndABodyThatIsNotJsonIsNull) {
  struct Case {
    int status;
    std::string body;
    std::string answer;
  };
  const std::string deep(100000, '[');
  for (const auto& c : {Case{503, "", R"({"status":503,"body":null})"},
                        Case{502, "<html>Bad gateway</html>", R"({"status":502,"body":null})"},
                        Case{200, deep + std::string(100000, ']'), R"({"status":200,"body":null})"},
                        Case{500, R"({"message":"Down"})", R"({"status":500,"body":{"message":"Down"}})"}}) {
    service_.answer([&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_content(c.body, "application/json");
    });
    const auto r = post(service_.base() + "/v1/heartbeat");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value.dump(), c.answer);
  }
}

struct Refusal {
  const char* name;
  json configured;  // the lane configuration's controlCentre.url; "{base}" stands for the fake service
  json url;         // what the page asks for
  json body;
  const char* error;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class SupportPostRefusal : public SupportPost, public testing::WithParamInterface<Refusal> {};

TEST_P(SupportPostRefusal, AnswersTheTextAndSendsNothing) {
  const auto& p = GetParam();
  const auto fill = [&](const json& v) {
    if (!v.is_string()) return v;
    std::string s = v.get<std::string>();
    if (s.starts_with("{base}")) s = service_.base() + s.substr(6);
    return json(s);
  };
  configure(fill(p.configured));
  const auto r = start("support_post", {{"url", fill(p.url)}, {"body", p.body}}).get();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, p.error);
  EXPECT_TRUE(service_.requests().empty());
}

const json kBody = {{"device", "d"}};
const char* kElsewhere =
    "refused: the support service is reached only at its configured address followed by /v1/heartbeat, "
    "/v1/tickets, /v1/inbox or /v1/tickets/reply";

INSTANTIATE_TEST_SUITE_P(
    Texts, SupportPostRefusal,
    testing::Values(
        Refusal{"other_path", "{base}", "{base}/v1/admin", kBody, kElsewhere},
        Refusal{"path_below_a_known_one", "{base}", "{base}/v1/heartbeat/x", kBody, kElsewhere},
        Refusal{"query_after_the_path", "{base}", "{base}/v1/heartbeat?all=1", kBody, kElsewhere},
        Refusal{"other_host", "{base}", "http://127.0.0.2:9/v1/heartbeat", kBody, kElsewhere},
        Refusal{"no_address", "", "/v1/heartbeat", kBody, "No Varnetica Duvedor Ivavar address is set."},
        Refusal{"address_not_text", nullptr, "null/v1/heartbeat", kBody, "No Varnetica Duvedor Ivavar address is set."},
        Refusal{"plain_http_elsewhere", "http://192.0.2.10", "http://192.0.2.10/v1/heartbeat", kBody,
                "refused: the support service address must start with https:// (plain http only to this computer)"},
        Refusal{"other_scheme", "ftp://127.0.0.1", "ftp://127.0.0.1/v1/heartbeat", kBody,
                "refused: the support service address must start with https:// (plain http only to this computer)"},
        Refusal{"credentials", "https://lane:s3cret@cc.example", "https://lane:s3cret@cc.example/v1/tickets", kBody,
                "refused: the support service address must not hold a user name or password"},
        Refusal{"query_in_the_address", "https://cc.example/?k=1", "https://cc.example/?k=1/v1/inbox", kBody,
                "refused: the support service address must not hold a query or a fragment"},
        Refusal{"body_not_an_object", "{base}", "{base}/v1/heartbeat", json::array({1}),
                "invalid args `body` for command `support_post`: invalid type: a sequence, expected a map"},
        Refusal{"url_not_text", "{base}", 5, kBody,
                "invalid args `url` for command `support_post`: invalid type: integer `5`, expected a string"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SupportPost, ARedirectIsNotFollowed) {
  service_.answer([](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://other.example/v1/heartbeat", 307);
  });
  const auto r = post(service_.base() + "/v1/heartbeat");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "refused: the support service answered 307 with a redirect, which is not followed");
  EXPECT_EQ(service_.requests().size(), 1u);
}

TEST_F(SupportPost, AnAnswerAboveOneMebibyteIsRefused) {
  for (const bool chunked : {false, true}) {
    service_.answer([chunked](const httplib::Request&, httplib::Response& res) {
      const std::string big = "\"" + std::string((1 << 20) - 1, 'x') + "\"";  // one byte over the cap
      if (!chunked) return res.set_content(big, "application/json");
      res.set_chunked_content_provider("application/json", [big](size_t, httplib::DataSink& sink) {
        sink.write(big.data(), big.size());
        sink.done();
        return true;
      });
    });
    const auto r = post(service_.base() + "/v1/inbox");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "the support service's answer is larger than 1048576 bytes") << "chunked " << chunked;
  }
  service_.answer([](const httplib::Request&, httplib::Response& res) {
    res.set_content("\"" + std::string((1 << 20) - 2, 'x') + "\"", "application/json");
  });
  EXPECT_TRUE(post(service_.base() + "/v1/inbox").ok);
}

TEST_F(SupportPost, NoServiceListeningCannotConnect) {
  // A port that was free a moment ago: bound, never listened on, closed.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(fd);
  const int port = ntohs(addr.sin_port);
  configure("http://127.0.0.1:" + std::to_string(port));
  const auto r = post("http://127.0.0.1:" + std::to_string(port) + "/v1/heartbeat");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.error.starts_with("could not connect to the support service: Failed to connect to 127.0.0.1")) << r.error;
}

TEST_F(SupportPost, ASilentServiceTimesOutWhileTheLaneGoesOnAnswering) {
  host_->support.total_timeout = std::chrono::milliseconds(3000);
  service_.hang();
  std::vector<std::future<pos::CommandResult>> heartbeats;
  for (int i = 0; i < 5; ++i)
    heartbeats.push_back(start("support_post", {{"url", service_.base() + "/v1/heartbeat"}, {"body", kBody}}));
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(start("lane_status", json::object()).get().ok);
  for (auto& h : heartbeats) EXPECT_EQ(h.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  for (auto& h : heartbeats) {
    const auto r = h.get();
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.starts_with("timed out waiting for the support service: Operation timed out after")) << r.error;
  }
}

TEST_F(SupportPost, AFloodOfPostsToASilentServiceIsRefusedBeyondItsBound) {
  service_.hang();
  const auto heartbeat = [&] { return start("support_post", {{"url", service_.base() + "/v1/heartbeat"}, {"body", kBody}}); };
  std::vector<std::future<pos::CommandResult>> posts;
  for (int i = 0; i < 4; ++i) posts.push_back(heartbeat());
  while (service_.requests().size() < 4) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  for (int i = 0; i < 16; ++i) posts.push_back(heartbeat());
  // Four posts hang on the service and eight wait; every later one is answered at once.
  for (size_t i = 0; i < posts.size(); ++i) {
    if (i < 12) {
      EXPECT_EQ(posts[i].wait_for(std::chrono::seconds(0)), std::future_status::timeout) << i;
      continue;
    }
    ASSERT_EQ(posts[i].wait_for(std::chrono::seconds(0)), std::future_status::ready) << i;
    EXPECT_EQ(posts[i].get().error,
              "busy: 8 requests like this one are already waiting for the support service; try again once they have answered");
  }
  EXPECT_TRUE(start("lane_status", json::object()).get().ok);
  service_.release();
  for (size_t i = 0; i < 12; ++i) EXPECT_TRUE(posts[i].get().ok) << i;
}

TEST_F(SupportPost, ClosingTheHostGivesUpAWaitingRequest) {
  host_->support.total_timeout = std::chrono::seconds(60);
  service_.hang();
  auto waiting = start("support_post", {{"url", service_.base() + "/v1/tickets"}, {"body", kBody}});
  while (service_.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  host_.reset();
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(waiting.get().error, "the lane is closing");
}

}  // namespace
