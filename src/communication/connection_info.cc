/*
 * Binds the handshake record's fields to their JSON keys and copies one record onto another; both
 * functions list the fields by hand, so a field added to only one is lost in transfer or in
 * copying.
 */
#include "communication/connection_info.h"

namespace orv {

void TConnectionInfo::DeclareProperties(TPropertyTableBuilder<TConnectionInfo>& p) {
  using C = TConnectionInfo;
  p.Property("clientConnectionID", &C::fClientConnectionID).Stored(&C::IsKeyStored);
  p.Property("serverConnectionID", &C::fServerConnectionID).Stored(&C::IsKeyStored);
  p.Property("app", &C::fApp).Stored(&C::IsKeyStored);
  p.Property("MACAddress", &C::fMACAddress).Stored(&C::IsKeyStored);
  p.Property("computer", &C::fComputer).Stored(&C::IsKeyStored);
  p.Property("IPAddress", &C::fIPAddress).Stored(&C::IsKeyStored);
  p.Property("os", &C::fOS).Stored(&C::IsKeyStored);
  p.Property("reason", &C::fReason).Stored(&C::IsKeyStored);
  p.Property("lastConnected", &C::fLastConnected).Stored(&C::IsKeyStored);
  p.Property("refused", &C::fRefused).Stored(&C::IsKeyStored);
  p.Property("refusedReason", &C::fRefusedReason).Stored(&C::IsKeyStored);
}

void TConnectionInfo::Assign(const TPersistent& source) {
  // The pointer form of the cast gives null instead of throwing when the source is no
  // TConnectionInfo, and the base then decides what happens.
  const auto* other = dynamic_cast<const TConnectionInfo*>(&source);
  if (!other) {
    TZRPersistent::Assign(source);
    return;
  }
  // A matching source never reaches the base Assign, so only the fields listed here are carried
  // over.
  fClientConnectionID = other->fClientConnectionID;
  fServerConnectionID = other->fServerConnectionID;
  fApp = other->fApp;
  fMACAddress = other->fMACAddress;
  fComputer = other->fComputer;
  fIPAddress = other->fIPAddress;
  fOS = other->fOS;
  fReason = other->fReason;
  fLastConnected = other->fLastConnected;
  fRefused = other->fRefused;
  fRefusedReason = other->fRefusedReason;
}

}  // namespace orv
