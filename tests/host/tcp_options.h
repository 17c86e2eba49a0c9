/*
 * Finds an open TCP socket of the current process by its local and peer ports, by scanning
 * /proc/self/fd, and reports its TCP_NODELAY flag; port_of gives each address's port in host byte
 * order.
 */
#pragma once
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace pos_test {

// Any family other than AF_INET6 is read through the IPv4 layout.
inline uint16_t port_of(const sockaddr_storage& a) {
  return ntohs(a.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(a).sin6_port
                                       : reinterpret_cast<const sockaddr_in&>(a).sin_port);
}

// TCP_NODELAY of this process's own TCP socket between the two ports, found among its open
// descriptors; nullopt when no such socket is open.
inline std::optional<bool> nodelay_between(uint16_t local_port, uint16_t peer_port) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    // Entry names under /proc/self/fd are descriptor numbers; stoi throws on a non-numeric name.
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_storage local{}, peer{};
    socklen_t local_size = sizeof local, peer_size = sizeof peer;
    // Descriptors that are not connected sockets fail one of these calls and are skipped.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0)
      continue;
    // Only ports are compared, not addresses, so the first matching descriptor wins.
    if ((local.ss_family != AF_INET && local.ss_family != AF_INET6) || port_of(local) != local_port ||
        port_of(peer) != peer_port)
      continue;
    int on = 0;
    socklen_t size = sizeof on;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &size) != 0) continue;
    return on != 0;
  }
  return std::nullopt;
}

}  // namespace pos_test
