#pragma once
// The hardware addresses of the computer's wireless and Ethernet adapters,
// which the connection handshake sends to the server.
#include <string>
#include <vector>

namespace orv {

// The kernel's folder of network interfaces.
inline constexpr char kSysClassNetDir[] = "/sys/class/net";

// One text per address, six lower-case two-digit hexadecimal bytes joined by
// "-" ("00-1a-2b-3c-4d-5e"): wireless adapters first, then Ethernet
// adapters, each group in interface-index order. Other kinds of interface
// (loopback, tunnels, ...), all-zero addresses and repeated addresses are
// left out. Never raises: anything unreadable is skipped, and a folder that
// cannot be read gives an empty list.
//
// `netDir` is the folder holding one folder per interface, each with the
// kernel's files "type", "ifindex" and "address" and, for wireless adapters,
// an entry "wireless" or "phy80211".
std::vector<std::string> GetMACAddresses(const std::string& netDir = kSysClassNetDir);

}  // namespace orv
