#pragma once
// The access list of one record of the client object model: the record's
// access-list text evaluated for the logged-in user, memberships answered by
// the grantee objects, and every right granted while the record is new.
#include <string>
#include <string_view>

#include "common/data/security.h"
#include "common/exceptions.h"

namespace orv {

class TRecord;
class TSession;

// A right check failed.
class EAccessDenied : public Exception {
 public:
  using Exception::Exception;
};

class TClientSecurity : public TSecurity {
 public:
  // parent: the class's access list for a data record, none for a class
  // record; rights: the class's catalogue; idIndex: the position of the
  // record's ID; grantee: the logged-in user. None of them is owned.
  TClientSecurity(TSession* session, IDataClass* dataClass, TSecurity* parent, TRightInfos* rights,
                  std::int32_t idIndex, TRecord* record, IGrantee* grantee);

  // The record's access-list text.
  std::string Acl() override;
  // Through the grantee's own membership test.
  bool IsMemberOf(IGrantee* grantee, std::string_view name) override;
  // Every right of the catalogue while the record is new.
  TRights EffectiveRights(IGrantee* grantee) override;
  using TSecurity::EffectiveRights;

  IDataClass* DataClass() const { return fDataClass; }
  std::int32_t IdIndex() const { return fIdx_ID; }

 private:
  TSession* fSession;
  TRecord* fObject;
  std::int32_t fIdx_ID;
  IDataClass* fDataClass;  // weak: the class outlives its records' access lists
};

}  // namespace orv
