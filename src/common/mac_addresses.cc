#include "common/mac_addresses.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace orv {

namespace {

namespace fs = std::filesystem;

// The hardware type of Ethernet in the kernel's numbering (ARPHRD_ETHER);
// wireless adapters report it as well and are told apart by their entries.
constexpr int kArpHardwareEther = 1;

struct Adapter {
  std::string name;
  long index = 0;
  bool wireless = false;
  std::array<std::uint8_t, 6> address{};
};

// The first line of a small kernel file, without its line break.
std::optional<std::string> ReadLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

template <class T>
std::optional<T> ReadNumber(const fs::path& file) {
  const std::optional<std::string> line = ReadLine(file);
  if (!line) return std::nullopt;
  T value{};
  const char* end = line->data() + line->size();
  const auto [ptr, ec] = std::from_chars(line->data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// "00:1a:2b:3c:4d:5e" (longer addresses keep their first six bytes).
std::optional<std::array<std::uint8_t, 6>> ParseAddress(std::string_view text) {
  std::array<std::uint8_t, 6> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::size_t at = i * 3;
    if (text.size() < at + 2 || (i > 0 && text[at - 1] != ':')) return std::nullopt;
    const auto [ptr, ec] = std::from_chars(text.data() + at, text.data() + at + 2, bytes[i], 16);
    if (ec != std::errc() || ptr != text.data() + at + 2) return std::nullopt;
  }
  return bytes;
}

std::optional<Adapter> ReadAdapter(const fs::path& dir) {
  const std::optional<int> type = ReadNumber<int>(dir / "type");
  if (type != kArpHardwareEther) return std::nullopt;
  const std::optional<long> index = ReadNumber<long>(dir / "ifindex");
  const std::optional<std::string> addressText = ReadLine(dir / "address");
  if (!index || !addressText) return std::nullopt;
  const auto address = ParseAddress(*addressText);
  if (!address) return std::nullopt;
  std::error_code ec;
  const bool wireless = fs::exists(dir / "wireless", ec) || fs::exists(dir / "phy80211", ec);
  return Adapter{dir.filename().string(), *index, wireless, *address};
}

std::string AddressText(const std::array<std::uint8_t, 6>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : bytes) {
    if (!text.empty()) text += '-';
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
  return text;
}

}  // namespace

std::vector<std::string> GetMACAddresses(const std::string& netDir) {
  std::vector<Adapter> adapters;
  std::error_code ec;
  for (fs::directory_iterator it(netDir, ec), end; !ec && it != end; it.increment(ec)) {
    if (std::optional<Adapter> adapter = ReadAdapter(it->path())) adapters.push_back(*adapter);
  }
  // The table order of the interfaces is their index (the name only settles
  // a tie, so that the order never depends on the folder listing).
  std::sort(adapters.begin(), adapters.end(), [](const Adapter& a, const Adapter& b) {
    return a.index != b.index ? a.index < b.index : a.name < b.name;
  });

  std::vector<std::string> result;
  for (const bool wirelessPass : {true, false}) {
    for (const Adapter& adapter : adapters) {
      if (adapter.wireless != wirelessPass) continue;
      if (std::all_of(adapter.address.begin(), adapter.address.end(),
                      [](std::uint8_t b) { return b == 0; }))
        continue;
      std::string text = AddressText(adapter.address);
      if (std::find(result.begin(), result.end(), text) == result.end())
        result.push_back(std::move(text));
    }
  }
  return result;
}

}  // namespace orv
