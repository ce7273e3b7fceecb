#pragma once
// The connection information that the client and the server exchange right
// after the TCP (and TLS) connection stands: the client sends the magic
// "ORVAnDEl" followed by its record as JSON, the server answers with its own
// record (no magic, no length prefix).
//
// Zero, false and empty values are left out when written, so a first connect
// (reason crConnect, value 0) carries no "reason" key. Reading a text changes
// only the keys it holds: keys that a server's answer leaves out keep the
// values that were sent.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/persistent.h"
#include "rtl/date_time.h"

namespace orv {

// Why the client connects: the first connect of a session, or a reconnect
// that presents the server's identifier of the previous connection.
enum TConnectionReason : std::uint8_t { crConnect, crReconnect };
ORV_ENUM_NAMES(TConnectionReason, crConnect, crReconnect)

class TConnectionInfo : public TZRPersistent {
 public:
  ORV_PERSISTENT(TConnectionInfo, TZRPersistent)

  TConnectionInfo() = default;

  // Copies every field of another TConnectionInfo.
  void Assign(const TPersistent& source) override;

  // The JSON text (writing options) and its reading (reading options).
  std::string ToString() { return TZRPersistent::ToString(kWriteOptions); }
  void FromString(std::string_view text) { TZRPersistent::FromString(text, kReadOptions); }
  using TZRPersistent::FromString;
  using TZRPersistent::ToString;

  std::int64_t fClientConnectionID = 0;
  std::int64_t fServerConnectionID = 0;
  std::string fApp;
  std::string fMACAddress;
  std::string fComputer;
  std::string fIPAddress;
  std::string fOS;
  TConnectionReason fReason = crConnect;
  TDateTime fLastConnected;
  bool fRefused = false;
  std::string fRefusedReason;

 private:
  // Every key is written; while a text is read, keys it leaves out are not
  // reset.
  bool IsKeyStored() const { return !IsLoading(); }
};

}  // namespace orv
