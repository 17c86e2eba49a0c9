#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "app_state.h"
#include "base/command.h"

namespace pos {

// One JSON POST to the support service, as the HTTP layer is asked to make it.
struct JsonPost {
  std::string url;
  std::string body;
  std::chrono::milliseconds connect_timeout;
  std::chrono::milliseconds total_timeout;
  size_t max_answer_bytes;
  // Set while the host shuts down: the request is given up at once.
  const std::atomic<bool>* closing = nullptr;
};

struct PostAnswer {
  long status = 0;
  std::string body;
};

// Makes the request or throws CommandError with a text the support client understands.
using JsonPoster = std::function<PostAnswer(const JsonPost&)>;

// The support service's HTTP client and its limits. The lane's commands never wait on it: its
// calls run on their own pool, and a silent service is given up after `total_timeout`.
struct SupportLink {
  JsonPoster post;
  std::chrono::milliseconds connect_timeout{10000};
  std::chrono::milliseconds total_timeout{15000};
  size_t max_answer_bytes = 1 << 20;
  std::atomic<bool> closing{false};
};

// support_post {url, body}: posts body to url, which must be the configured controlCentre.url
// followed by one of the service's four paths; answers {status, body} (the answer's JSON, or
// null when it holds none).
ordered_json support_post(const json& args, AppState& state, const SupportLink& link);

}  // namespace pos
