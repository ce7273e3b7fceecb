#pragma once
// The access list of one record of the client object model: the record's
// access-list text evaluated for the logged-in user, memberships answered by
// the grantee objects, and every right granted while the record is new.
#include <string>
#include <string_view>

#include "common/data/security.h"
#include "common/exceptions.h"

namespace orv {

class TGrantee;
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

  // Writes the entries back into the record's access-list text: the codes
  // as written, denied ones with "-"; entries without a grantee are left
  // out. Does nothing without the "m" right.
  void Save();
  // Replaces the grantee's entry with the condensed rights and tells the
  // server about a stored record at once. A grantee name that is empty or
  // holds ":", ";" or "," is refused with EClientError. Does nothing without
  // the "m" right. When the server refuses, the text and the entries are as
  // before and the error propagates.
  void GrantRights(IGrantee* grantee, const TRights& allowed, const TRights& denied);
  // Drops the grantee's entry and tells the server about a stored record at
  // once; a new record's text reaches the server with its first save. Does
  // nothing without the "m" right; a refusal restores as GrantRights does.
  void RevokeRights(IGrantee* grantee);

  IDataClass* DataClass() const { return fDataClass; }
  std::int32_t IdIndex() const { return fIdx_ID; }

 private:
  // A grantee that is itself new joins the session's user or group list
  // (and so reaches the server) when the list does not know its name.
  void AddNewGrantee(IGrantee* grantee);
  // The record's ID as text.
  std::string ObjectID() const;

  TSession* fSession;
  TRecord* fObject;
  std::int32_t fIdx_ID;
  IDataClass* fDataClass;  // weak: the class outlives its records' access lists
};

}  // namespace orv
