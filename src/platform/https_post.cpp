/*
 * Posts a JSON body with libcurl after checking its address: the address is parsed with libcurl's
 * URL API, and it is refused if it holds a user name, password, query or fragment, or if its
 * scheme is anything but https (plain http is allowed only to a loopback host). https_post
 * initialises libcurl once and builds an easy handle limited to the accepted scheme. It collects
 * the answer through receive up to a byte cap, and progress lets the caller's closing flag abort
 * the transfer. Every failure, including a redirect answer, becomes a CommandError with a readable
 * reason.
 */
#include "https_post.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "base/panic.h"

namespace pos::platform {
namespace {

// These deleters free each libcurl object on every path, including the throws in check_address and
// https_post.
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// A part of the address, or the empty text when it has none.
std::string url_part(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  // A part that libcurl reports missing or cannot give comes back as empty text, so callers test
  // for emptiness rather than for error codes.
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return {};
  std::string text(value);
  curl_free(value);
  return text;
}

bool is_loopback(const std::string& host) {
  if (host == "localhost") return true;  // libcurl answers it itself, without asking DNS
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  // An IPv6 host is accepted only in brackets, as in "[::1]", and the brackets are stripped before
  // parsing.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    return inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

struct Checked {
  std::string scheme;
  bool loopback = false;
};

Checked check_address(const std::string& address) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK)
    throw CommandError("refused: the support service address is not a valid URL");
  if (!url_part(url.get(), CURLUPART_USER).empty() || !url_part(url.get(), CURLUPART_PASSWORD).empty())
    throw CommandError("refused: the support service address must not hold a user name or password");
  if (!url_part(url.get(), CURLUPART_QUERY).empty() || !url_part(url.get(), CURLUPART_FRAGMENT).empty())
    throw CommandError("refused: the support service address must not hold a query or a fragment");
  Checked checked{url_part(url.get(), CURLUPART_SCHEME), is_loopback(url_part(url.get(), CURLUPART_HOST))};
  if (checked.scheme != "https" && !(checked.scheme == "http" && checked.loopback))
    throw CommandError("refused: the support service address must start with https:// (plain http only to this computer)");
  return checked;
}

struct Receiving {
  std::string body;
  // too_large tells https_post that receive stopped the transfer for size, not because the network
  // failed.
  size_t cap = 0;
  bool too_large = false;
};

// Answering 0 ends the transfer.
size_t receive(char* data, size_t size, size_t count, void* user) {
  auto& r = *static_cast<Receiving*>(user);
  const size_t n = size * count;
  // The check runs before appending, so the body never passes cap: with a cap of 10, a body of 8
  // and a chunk of 4, 12 > 10 and the chunk is refused.
  if (r.body.size() + n > r.cap) {
    r.too_large = true;
    return 0;
  }
  // The append runs under guard_c_callback with 0 as its fallback, so an exception never crosses
  // into libcurl and instead ends the transfer.
  return guard_c_callback(size_t{0}, [&] {
    r.body.append(data, n);
    return n;
  });
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* closing = static_cast<const std::atomic<bool>*>(user);
  // A nonzero answer aborts the transfer with CURLE_ABORTED_BY_CALLBACK, which failure_text
  // reports as the lane closing; a null flag never aborts.
  return closing != nullptr && closing->load() ? 1 : 0;
}

// Texts the support client recognises as a missing connection begin with these words.
std::string failure_text(CURLcode code, const char* detail_buffer) {
  // The detail libcurl wrote into the error buffer is preferred, and its generic text for the code
  // is used when the buffer is empty.
  const std::string detail = detail_buffer[0] != '\0' ? detail_buffer : curl_easy_strerror(code);
  switch (code) {
    case CURLE_ABORTED_BY_CALLBACK: return "the lane is closing";
    case CURLE_OPERATION_TIMEDOUT: return "timed out waiting for the support service: " + detail;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING: return "could not connect to the support service: " + detail;
    default: return detail;  // TLS failures read as the library states them
  }
}

}  // namespace

PostAnswer https_post(const JsonPost& request) {
  static std::once_flag curl_ready;
  // curl_global_init must not race, so call_once runs it once however many threads post.
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  const Checked address = check_address(request.url);

  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<curl_slist, ListDeleter> headers;
  // "Expect:" with no value stops libcurl sending Expect: 100-continue and then waiting before it
  // sends the body.
  for (const char* h : {"Content-Type: application/json", "Accept: application/json", "Expect:"})
    headers.reset(curl_slist_append(headers.release(), h));
  if (!easy || !headers) throw CommandError("the HTTP client could not start");
  Receiving received;
  received.cap = request.max_answer_bytes;
  char detail[CURL_ERROR_SIZE] = "";
  CURL* c = easy.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  // The transfer is limited to the scheme that check_address accepted.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, address.scheme.c_str());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for time-outs
  curl_easy_setopt(c, CURLOPT_TCP_NODELAY, 1L);  // a small request that waits for its answer
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  // The size is set before the data, so libcurl sends exactly the body's bytes, not up to a first
  // NUL.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
  // An answer that announces a length above the cap fails here at once; receive catches answers
  // that announce none.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_answer_bytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, receive);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(request.closing));
  // This computer is never reached through a proxy.
  if (address.loopback) curl_easy_setopt(c, CURLOPT_PROXY, "");

  const CURLcode code = curl_easy_perform(c);
  if (received.too_large || code == CURLE_FILESIZE_EXCEEDED)
    throw CommandError("the support service's answer is larger than " + std::to_string(request.max_answer_bytes) +
                       " bytes");
  if (code != CURLE_OK) throw CommandError(failure_text(code, detail));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  char* location = nullptr;
  // libcurl fills the redirect URL only when the answer was a redirect that named a target, so a
  // non-null value means the service pointed elsewhere.
  curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
  if (location != nullptr)
    throw CommandError("refused: the support service answered " + std::to_string(status) +
                       " with a redirect, which is not followed");
  // Any status, error statuses included, goes back to the caller with the body, which is left for
  // the caller to judge.
  return PostAnswer{status, std::move(received.body)};
}

}  // namespace pos::platform
