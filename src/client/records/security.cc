#include "client/records/security.h"

#include "client/records/data.h"

namespace orv {

TClientSecurity::TClientSecurity(TSession* session, IDataClass* dataClass, TSecurity* parent,
                                 TRightInfos* rights, std::int32_t idIndex, TRecord* record,
                                 IGrantee* grantee)
    : TSecurity(parent, rights, grantee),
      fSession(session),
      fObject(record),
      fIdx_ID(idIndex),
      fDataClass(dataClass) {}

std::string TClientSecurity::Acl() { return fObject ? fObject->Acl() : std::string(); }

bool TClientSecurity::IsMemberOf(IGrantee* grantee, std::string_view name) {
  return grantee && grantee->IsMemberOf(name);
}

TRights TClientSecurity::EffectiveRights(IGrantee* grantee) {
  if (fObject && fObject->IsNew()) return MaximumRights();
  return TSecurity::EffectiveRights(grantee);
}

}  // namespace orv
