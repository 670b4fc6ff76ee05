// What a client address counts as for the server's per-address limits and
// fair shares. An IPv6 user is given a whole /64 (often more), so counting a
// single IPv6 address would let one home hold 2^64 budgets; an IPv4 address
// stands for itself (a whole home or a carrier's NAT).
#pragma once

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace tw::world {

namespace address_key_detail {
inline std::string Masked(const std::string& address, int v4Bits, int v6Bits) {
  in_addr a4{};
  if (inet_pton(AF_INET, address.c_str(), &a4) == 1) {
    uint32_t host = ntohl(a4.s_addr);
    uint32_t mask = v4Bits >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> v4Bits);
    a4.s_addr = htonl(host & mask);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a4, text, sizeof text);
    return v4Bits >= 32 ? std::string(text) : std::string(text) + "/" + std::to_string(v4Bits);
  }
  in6_addr a6{};
  if (inet_pton(AF_INET6, address.c_str(), &a6) == 1) {
    if (IN6_IS_ADDR_V4MAPPED(&a6)) {  // an IPv4 client on a dual-stack socket
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &a6.s6_addr[12], text, sizeof text);
      return Masked(text, v4Bits, v6Bits);
    }
    for (int i = 0; i < 16; ++i) {
      int keep = v6Bits - i * 8;
      if (keep <= 0) {
        a6.s6_addr[i] = 0;
      } else if (keep < 8) {
        a6.s6_addr[i] &= static_cast<uint8_t>(0xFF << (8 - keep));
      }
    }
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &a6, text, sizeof text);
    return std::string(text) + "/" + std::to_string(v6Bits);
  }
  return address;  // not numeric: counted as it is written
}
}  // namespace address_key_detail

// The key of one client for per-address limits: the IPv4 address itself, or
// the /64 an IPv6 address belongs to ("2001:db8:1:2::/64").
inline std::string AddressKey(const std::string& numericAddress) {
  return address_key_detail::Masked(numericAddress, 32, 64);
}

// A wider neighbourhood for fair shares of a shared list: the IPv4 /24 or
// the IPv6 /48 ("192.0.2.0/24", "2001:db8:1::/48").
inline std::string PrefixKey(const std::string& numericAddress) {
  return address_key_detail::Masked(numericAddress, 24, 48);
}

}  // namespace tw::world
