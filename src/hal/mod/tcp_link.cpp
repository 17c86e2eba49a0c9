/*
 * Opens TCP links to network printers. getaddrinfo resolves the host, and the first address is
 * connected with a non-blocking connect bounded by poll. The socket is then switched to blocking,
 * with send and receive time-outs. SocketLink writes with send and ignores SIGPIPE. Its cut also
 * shuts the socket, so a blocked send returns at once.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "fd_link.h"
#include "base/data_dir.h"

namespace pos::hal::mod {
namespace {

// Bounds connect_within's poll; past it the connect fails with ETIMEDOUT.
constexpr int kConnectTimeoutMs = 3000;
// Set as SO_RCVTIMEO, so a blocking receive on the socket waits at most 20 ms.
constexpr int kReceiveTimeoutMs = 20;

class SocketLink final : public FdLink {
 public:
  // On a socket, a read of zero bytes means the peer closed, so it ends the link.
  explicit SocketLink(int fd) : FdLink(fd, true) {}

  void write_all(std::span<const uint8_t> bytes) override {
    size_t sent = 0;
    while (sent < bytes.size()) {
      // A device that hung up must fail this write, not raise SIGPIPE and end the till.
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<size_t>(n);
        continue;
      }
      if (n == 0) throw LinkError("failed to write whole buffer");
      if (errno == EINTR) continue;
      // Once cut, the shut socket's failure is reported with the closed-link text rather than the
      // system's.
      throw_if_cut();
      throw LinkError(os_error_text(errno));
    }
  }

  // send hands bytes to the kernel, and nothing waits for them to leave.
  void flush() override {}

  // A send that waits for a printer that stopped reading returns at once once the socket is shut.
  void cut() override {
    // The flag is raised before the shutdown, so a send failing because of it already sees the
    // cut.
    FdLink::cut();
    ::shutdown(fd_, SHUT_RDWR);
  }

  std::unique_ptr<Link> duplicate() override { return std::make_unique<SocketLink>(duplicate_fd()); }
};

struct AddrInfoList {
  addrinfo* head = nullptr;
  // Frees the list on every exit, including the throws after a successful lookup.
  ~AddrInfoList() {
    if (head) ::freeaddrinfo(head);
  }
};

std::string address_text(const sockaddr* addr) {
  // Large enough for either family. If inet_ntop fails, the text stays empty and only ":port"
  // remains.
  char ip[INET6_ADDRSTRLEN] = "";
  if (addr->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(addr);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, ip, sizeof ip);
    return "[" + std::string(ip) + "]:" + std::to_string(ntohs(v6->sin6_port));
  }
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(addr);
  ::inet_ntop(AF_INET, &v4->sin_addr, ip, sizeof ip);
  return std::string(ip) + ":" + std::to_string(ntohs(v4->sin_port));
}

void set_option(int fd, int level, int name, const void* value, socklen_t size) {
  if (::setsockopt(fd, level, name, value, size) != 0) throw LinkError(os_error_text(errno));
}

// For example, 5000 gives {5, 0} and 20 gives {0, 20000}.
timeval millis(int ms) { return timeval{ms / 1000, (ms % 1000) * 1000}; }

// Connects with a time-out; answers 0 or the error number.
int connect_within(int fd, const addrinfo& target, int timeout_ms) {
  // A non-blocking socket usually answers EINPROGRESS, and the outcome is read after poll.
  if (::connect(fd, target.ai_addr, target.ai_addrlen) == 0) return 0;
  if (errno != EINPROGRESS) return errno;
  pollfd p{fd, POLLOUT, 0};
  int ready;
  do ready = ::poll(&p, 1, timeout_ms);
  while (ready < 0 && errno == EINTR);
  if (ready < 0) return errno;
  if (ready == 0) return ETIMEDOUT;
  int err = 0;
  socklen_t size = sizeof err;
  // Once the socket is writable, SO_ERROR holds the connect's outcome: 0 when connected.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &size) != 0) return errno;
  return err;
}

}  // namespace

TcpLink connect_tcp(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port is given as digits, so no service name is looked up.
  hints.ai_flags = AI_NUMERICSERV;
  AddrInfoList found;
  const int resolved = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found.head);
  if (resolved != 0)
    throw LinkError("resolve " + host + ": " +
                    (resolved == EAI_SYSTEM ? os_error_text(errno) : std::string(::gai_strerror(resolved))));
  if (!found.head) throw LinkError("no address for " + host);

  // Only the first address is tried, so a printer is always reached the same way.
  const addrinfo& target = *found.head;
  const std::string peer = address_text(target.ai_addr);
  const int fd = ::socket(target.ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw LinkError("connect " + peer + ": " + os_error_text(errno));
  // From here the link owns the descriptor, so every throw below closes it.
  auto link = std::make_unique<SocketLink>(fd);
  if (const int err = connect_within(fd, target, kConnectTimeoutMs); err != 0)
    throw LinkError("connect " + peer + ": " + os_error_text(err));

  const int flags = ::fcntl(fd, F_GETFL);
  // Blocking from here on: write_all has no poll loop, and relies on send blocking for up to the
  // 5000 ms SO_SNDTIMEO.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) throw LinkError(os_error_text(errno));
  const int on = 1;
  // Small writes go out at once instead of waiting to be batched.
  set_option(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  const timeval receive = millis(kReceiveTimeoutMs);
  set_option(fd, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive);
  const timeval send = millis(kStallTimeoutMs);
  set_option(fd, SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send);
  // peer is, for example, "[::1]:9100" for IPv6.
  return {std::move(link), peer};
}

}  // namespace pos::hal::mod
