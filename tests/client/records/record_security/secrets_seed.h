#pragma once
// The record security seed: its secured class SECRETS and the record PLAN,
// whose access list is "ann:m,w".
#include <stdexcept>

#include "client/records/data_class.h"
#include "client/records/data_record.h"
#include "client/session/session.h"
#include "client/session/session_records.h"

namespace orv::test {

inline constexpr const char* kSecretsSeed = ORV_FIXTURES_DIR "/record_security/seed";
inline constexpr const char* kSecretsID = "000000000000000000000000000005EC";
inline constexpr const char* kPlan = "00000000000000000000000000005EC1";

inline TDataClass* Secrets(TSession& session) {
  TDataClass* secrets = session.GetDataClasses()->GetByName("SECRETS");
  if (!secrets) throw std::runtime_error("SECRETS is not among the session's classes");
  return secrets;
}

inline RefPtr<TDataRecord> Plan(TSession& session) {
  return session.Get<TDataRecord>(Secrets(session), false, kPlan);
}

}  // namespace orv::test
