/*
 * Checks GetMACAddresses against made-up folder trees and against the running system. The made-up
 * tests write one folder per adapter, with its type, ifindex and address files, pass the path of
 * the tree and compare the whole list, order included. Expected texts are lower case with dashes,
 * wireless adapters first, each group by ascending ifindex. path() returns a reference into the
 * FakeSysfs object, so that object has to outlive the call.
 */
#include "common/mac_addresses.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "rtl/scratch_dir.h"

namespace orv {
namespace {

using test::ScratchDir;
namespace fs = std::filesystem;

// A folder laid out like the kernel's /sys/class/net.
class FakeSysfs {
 public:
  struct Entry {
    const char* name;
    const char* type;  // nullptr: no such file
    const char* index;
    const char* address;
    const char* wirelessEntry = nullptr;  // "wireless" or "phy80211"
  };

  explicit FakeSysfs(std::initializer_list<Entry> entries) {
    for (const Entry& e : entries) {
      const fs::path dir = fs::path(dir_.path()) / e.name;
      fs::create_directories(dir);
      Write(dir / "type", e.type);
      Write(dir / "ifindex", e.index);
      Write(dir / "address", e.address);
      if (e.wirelessEntry) fs::create_directories(dir / e.wirelessEntry);
    }
  }
  const std::string& path() const { return dir_.path(); }

 private:
  // A null text creates no file, while "" creates one holding just a line break, so a missing
  // address and an empty one are different cases.
  static void Write(const fs::path& file, const char* text) {
    if (text) std::ofstream(file) << text << "\n";
  }
  ScratchDir dir_;
};

TEST(MacAddresses, WirelessFirstThenEthernetInIndexOrder) {
  // Only rows of type 1 come back. wlan0 (index 3) and wlp3s0 (7) precede eth0 (2) and eth1 (5),
  // so being wireless outweighs the index, and either folder name marks an adapter as wireless.
  FakeSysfs sysfs({
      {"lo", "772", "1", "00:00:00:00:00:00"},
      {"eth1", "1", "5", "00:1a:2b:3c:4d:05"},
      {"eth0", "1", "2", "00:1a:2b:3c:4d:02"},
      {"wlp3s0", "1", "7", "A0:B1:C2:D3:E4:F5", "phy80211"},
      {"wlan0", "1", "3", "aa:bb:cc:dd:ee:03", "wireless"},
      {"tun0", "65534", "4", ""},
      {"sit0", "776", "6", "00:00:00:00"},
      {"ib0", "32", "8", "80:00:00:48:fe:80:00:00:00:00:00:00:00:02:c9:03:00:0b:b9:ab"},
  });
  EXPECT_EQ(GetMACAddresses(sysfs.path()),
            (std::vector<std::string>{"aa-bb-cc-dd-ee-03", "a0-b1-c2-d3-e4-f5", "00-1a-2b-3c-4d-02",
                                      "00-1a-2b-3c-4d-05"}));
}

TEST(MacAddresses, ZeroAddressesAndDuplicatesAreLeftOut) {
  // bond0 repeats eth0's address in capitals, so duplicates have to be compared without regard to
  // case.
  FakeSysfs sysfs({
      {"dummy0", "1", "2", "00:00:00:00:00:00"},
      {"eth0", "1", "3", "00:1a:2b:3c:4d:5e"},
      {"bond0", "1", "4", "00:1A:2B:3C:4D:5E"},  // the same adapter listed again
      {"veth9", "1", "5", "00:00:00:00:00:01"},  // one non-zero byte is enough
  });
  EXPECT_EQ(GetMACAddresses(sysfs.path()),
            (std::vector<std::string>{"00-1a-2b-3c-4d-5e", "00-00-00-00-00-01"}));
}

TEST(MacAddresses, UnreadableEntriesAreSkipped) {
  FakeSysfs sysfs({
      {"noaddress", "1", "2", nullptr},
      {"noindex", "1", nullptr, "00:11:22:33:44:55"},
      {"notype", nullptr, "4", "00:11:22:33:44:56"},
      {"garbled", "1", "5", "00:11:2z:33:44:57"},
      {"short", "1", "6", "00:11:22"},
      {"good", "1", "7", "00:11:22:33:44:58"},
  });
  std::ofstream(sysfs.path() + "/stray-file") << "not an interface\n";
  EXPECT_EQ(GetMACAddresses(sysfs.path()), (std::vector<std::string>{"00-11-22-33-44-58"}));
}

TEST(MacAddresses, NoAdaptersGiveAnEmptyList) {
  FakeSysfs onlyLoopback({{"lo", "772", "1", "00:00:00:00:00:00"}});
  EXPECT_TRUE(GetMACAddresses(onlyLoopback.path()).empty());
  // A missing folder gives an empty list too, not an exception.
  EXPECT_TRUE(GetMACAddresses("/nonexistent/sys/class/net").empty());
}

TEST(MacAddresses, RealSystemGivesWellFormedTexts) {
  for (const std::string& text : GetMACAddresses()) {
    // Six bytes of two digits and five dashes make 17 characters. With no adapter the loop checks
    // nothing and the test passes.
    EXPECT_EQ(text.size(), 17u) << text;
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef-"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace orv
